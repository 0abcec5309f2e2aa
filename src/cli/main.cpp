// tintmill-cli: the palette run, the decoders and the format registry from
// the command line. Arguments become calls of the core library; nothing
// here computes pixels or palettes. Every name and output is checked before
// the first picture is read (exit status 2); a failure while reading or
// writing exits 1 and leaves no output file behind; --keep-going exits 3
// when it had to leave pictures out.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/collectionfold.h"
#include "app/streamedrun.h"
#include "app/paletteimage.h"
#include "app/paletteoutput.h"
#include "app/paletterun.h"
#include "app/processors.h"
#include "cli/filelist.h"
#include "cli/messages.h"
#include "cli/outputfile.h"
#include "cli/pamwriter.h"
#include "cli/sources.h"
#include "cli/terminalhost.h"
#include "image/fpimage.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/common/filereplace.h"
#include "imagefiles/common/fpstreams.h"
#include "quantize/fpquantizer.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
// --keep-going: a result was written, but some pictures were left out.
constexpr int ExitSkipped = 3;

// The name that stands for a picture read from standard input.
constexpr const char* StdinName = "-";

struct PaletteOptions {
  TQuantizeMethod method = DefaultQuantizeMethod;
  TColorSpaceMode space = DefaultColorSpaceMode;
  std::string output;
  std::string format;      // "jpeg", "png" or empty: from the extension
  std::string gpl;
  bool json = false;
  std::vector<std::string> exports;  // palette files, format from the extension
  int32_t colors = static_cast<int32_t>(PaletteRunColorCount);
  int32_t size = PaletteRunScaledSize;
  int32_t jobs = 0;  // 0: DefaultJobCount()
  std::vector<std::string> files;
  std::string filesFrom;  // a list of more names ("-": standard input)
  bool nulSeparated = false;
  bool recursive = false;
  bool keepGoing = false;
  std::string partial;    // write the folded state here instead of results
};

// What a finished run writes and prints.
struct OutputOptions {
  std::string output;
  std::string format;
  std::string gpl;
  bool json = false;
  std::vector<std::string> exports;
};

struct MergeOptions {
  OutputOptions out;
  std::string partial;  // write the merged state here instead of results
  std::vector<std::string> partials;
};

struct DecodeOptions {
  std::string file;
  std::string output;  // empty: standard output
};

// Option values are checked here, so that a refused value is reported in
// words: the value quoted, then what is accepted ("--method: "kmeans" is not
// one of median-cut, octree"; the parser puts the option's name first).

// The accepted names of a choice option, from the core's table of choices.
template <class Choice, size_t N>
std::vector<std::pair<std::string, int32_t>> ChoiceNames(const Choice (&choices)[N]) {
  std::vector<std::pair<std::string, int32_t>> names;
  for (const Choice& c : choices) names.emplace_back(c.Name, static_cast<int32_t>(c.Value));
  return names;
}

// The same names as the help shows them: "median-cut|octree".
template <class Choice, size_t N>
std::string ChoiceText(const Choice (&choices)[N]) {
  std::string text;
  for (const Choice& c : choices) text += (text.empty() ? "" : "|") + std::string(c.Name);
  return text;
}

// Accepts exactly one of the names and hands the option its number.
CLI::Validator OneOf(std::vector<std::pair<std::string, int32_t>> names) {
  return CLI::Validator(
      [names](std::string& value) -> std::string {
        for (const auto& [name, number] : names)
          if (value == name) {
            value = std::to_string(number);
            return {};
          }
        std::string list;
        for (const auto& entry : names) list += (list.empty() ? "" : ", ") + entry.first;
        return QuoteName(value) + " is not one of " + list;
      },
      "");
}

// The same for a text option that keeps its name (used with check(), which
// discards the number).
CLI::Validator OneOfNames(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, int32_t>> numbered;
  for (const std::string& name : names) numbered.emplace_back(name, 0);
  return OneOf(std::move(numbered));
}

// Accepts a whole number from `low` to `high` written in decimal digits,
// and hands it on in its plain form (the parser would read a leading 0 as
// octal).
CLI::Validator WholeNumberIn(int32_t low, int32_t high) {
  return CLI::Validator(
      [low, high](std::string& value) -> std::string {
        const std::string refused = QuoteName(value) + " is not a whole number from " +
                                    std::to_string(low) + " to " + std::to_string(high);
        if (value.empty() || value.size() > 9 ||
            value.find_first_not_of("0123456789") != std::string::npos)
          return refused;
        const int32_t number = std::stoi(value);
        if (number < low || number > high) return refused;
        value = std::to_string(number);
        return {};
      },
      "");
}

// The program's fixed formats, then the photo formats the window does not
// read (WebP, HEIF, AVIF), tried only when the fixed ones fail.
const TImageHandlersManager& CliRegistry() {
  static const std::unique_ptr<TImageHandlersManager> registry = NewRegistryWithExtraFormats();
  return *registry;
}

TPaletteImageFormat ChoosePaletteImageFormat(const OutputOptions& options) {
  if (!options.format.empty()) {
    // "jpg" is what most people type.
    const std::string format = options.format == "jpg" ? "jpeg" : options.format;
    if (const auto named = PaletteImageFormatNamed(format)) return *named;
  } else if (const auto ofName = PaletteImageFormatOfName(options.output)) {
    return *ofName;
  }
  throw UsageError("Cannot tell the palette image format from " + QuoteName(options.output) +
                   ": name it .png, .jpg or .jpeg, or give --format png|jpeg");
}

TPaletteFileFormat ChoosePaletteFileFormat(const std::string& name) {
  const std::optional<TPaletteFileFormat> format = PaletteFileFormatOfName(name);
  if (!format)
    throw UsageError("Cannot tell the palette file format from " + QuoteName(name) +
                     ": name it .ase, .hex, .css, .gpl or .json");
  return *format;
}

// An output of a command and what messages call it.
struct OutputFile {
  std::string role;
  std::string name;
};

// Every output must be writable and none may be an input, nor two of them
// the same file: each would destroy something. Checked before any picture
// is read.
void CheckOutputs(const std::vector<OutputFile>& outputs, const TInputSet& inputs) {
  TInputSet seen;
  std::map<std::string, std::string> roles;
  for (const OutputFile& output : outputs) {
    CheckOutputWritable(output.name, output.role);
    CheckOutputNotInput(output.name, output.role, inputs);
    if (const auto earlier = seen.Find(output.name))
      throw UsageError("The " + roles[*earlier] + " and the " + output.role + " are both " +
                       QuoteName(output.name));
    seen.Add(output.name);
    roles[output.name] = output.role;
  }
}

// A partial result replaces only a file that is one already: a partial's
// name forgotten (`palette --partial photo.jpg more.jpg`) would otherwise
// put counts in place of a picture.
void CheckPartialTarget(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return;  // a new file; CheckOutputs says whether it can be made
  char magic[sizeof PartialFileMagic] = {};
  in.read(magic, sizeof magic);
  if (in.gcount() == 0 || std::memcmp(magic, PartialFileMagic, sizeof magic) == 0) return;
  throw UsageError(ShowName(name) +
                   ": is not a partial result; --partial replaces only partial results");
}

// The outputs of a run, checked before the (long) run starts.
struct PlannedOutputs {
  std::optional<TPaletteImageFormat> imageFormat;
  std::vector<TPaletteFileFormat> exportFormats;
  std::vector<OutputFile> files;
};

PlannedOutputs PlanOutputs(const OutputOptions& options) {
  PlannedOutputs plan;
  if (!options.output.empty()) plan.imageFormat = ChoosePaletteImageFormat(options);
  for (const std::string& name : options.exports)
    plan.exportFormats.push_back(ChoosePaletteFileFormat(name));
  if (!options.output.empty()) plan.files.push_back({"palette image", options.output});
  if (!options.gpl.empty()) plan.files.push_back({"GPL file", options.gpl});
  for (const std::string& name : options.exports) plan.files.push_back({"exported file", name});
  return plan;
}

// Runs a step that writes `name`, adding the file and the system's reason
// to the core's text of a failure.
template <class Step>
auto Writing(const std::string& name, Step step) {
  errno = 0;
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    const int error = errno;
    std::string text = e.what();
    if (text.find(name) == std::string::npos) text = ShowName(name) + ": " + text;
    if (error != 0) text += ": " + Reason(error);
    throw std::runtime_error(text);
  }
}

void PrintToStdout(const std::string& text) {
  Writing("standard output", [&] { WriteToStdout(text); });
}

// Files are staged beside their targets, then standard output is written,
// and only then are the files put in place: a command that fails anywhere
// (standard output on a full disk included) leaves no file and keeps the
// old ones.
void CommitAfterStdout(std::vector<std::pair<std::string, std::vector<uint8_t>>> files,
                       const std::string& text) {
  std::vector<std::unique_ptr<TFileReplacement>> staged;
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  for (auto& file : files) {
    staged.push_back(Writing(
        file.first, [&] { return std::make_unique<TFileReplacement>(file.first, file.second); }));
    std::vector<uint8_t>().swap(file.second);
  }
  if (!text.empty()) PrintToStdout(text);
  for (size_t i = 0; i < staged.size(); ++i)
    Writing(files[i].first, [&] { staged[i]->Commit(); });
}

void WriteOutputs(const OutputOptions& options, const PlannedOutputs& plan,
                  TPaletteResult result, int32_t colors) {
  // Everything to print is made before any file is written: a colour text
  // the conversions refuse stops the command with nothing half done.
  const std::string text =
      options.json ? StatisticsJson(result.Stats) : StatisticsLines(result.Stats);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  if (plan.imageFormat) {
    const std::unique_ptr<TFPMemoryImage> image = DrawPaletteImage(result.Stats, colors);
    files.emplace_back(options.output, EncodePaletteImage(*image, *plan.imageFormat));
  }
  // --gpl FILE is --export FILE.gpl under another name: the same writer.
  if (!options.gpl.empty())
    files.emplace_back(options.gpl,
                       PaletteFileBytes(result.Stats, TPaletteFileFormat::GPL, options.gpl));
  for (size_t i = 0; i < options.exports.size(); ++i)
    files.emplace_back(options.exports[i], PaletteFileBytes(result.Stats, plan.exportFormats[i],
                                                            options.exports[i]));
  CommitAfterStdout(std::move(files), text);
}

// "10,000": counts in messages, thousands set apart.
std::string WithThousands(uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string SkippedSummary(int64_t skipped, size_t count) {
  return WithThousands(static_cast<uint64_t>(skipped)) + " of " + WithThousands(count) +
         (count == 1 ? " picture" : " pictures") + " could not be read";
}

// The sources of a palette command, checked: its FILE arguments (folders
// opened with -r, "-" for standard input), then the names of its
// --files-from list. Every name must be a regular file.
struct SourceList {
  std::vector<std::string> names;  // "-" stands for standard input
  bool fromStdin = false;
};

// The refusal of a picture's name that is no regular file; `where` is the
// list and line it comes from, or empty for an argument.
std::string NotAFileMessage(const std::string& name, const std::string& reason,
                            const std::string& where, bool folderHint) {
  std::string text = where + QuoteName(name) + " " + reason;
  if (folderHint && reason == "is a folder") text += " (-r reads the pictures in it)";
  if (reason == "is a named pipe" && where.empty())
    text += " (- reads a picture from standard input)";
  if (!name.empty() && name.back() == '\r' && !where.empty())
    text += " (the line ends in a carriage return)";
  return text;
}

void AddSource(SourceList& sources, const std::string& name, bool recursive,
               const std::set<std::string>& extensions, const std::string& where) {
  const std::string reason = NotAFileReason(name);
  if (reason.empty()) {
    sources.names.push_back(name);
    return;
  }
  if (recursive && reason == "is a folder") {
    const std::vector<std::string> below = PicturesBelow(name, extensions);
    sources.names.insert(sources.names.end(), below.begin(), below.end());
    return;
  }
  throw UsageError(NotAFileMessage(name, reason, where, true));
}

SourceList SourceNames(const PaletteOptions& options, const std::set<std::string>& extensions) {
  SourceList sources;
  for (const std::string& name : options.files) {
    if (name == StdinName) {
      if (sources.fromStdin)
        throw UsageError("\"-\" (a picture from standard input) can be given only once");
      if (options.filesFrom == StdinName)
        throw UsageError(
            "\"-\" (a picture from standard input) cannot be given with --files-from -");
      sources.fromStdin = true;
      sources.names.push_back(name);
      continue;
    }
    AddSource(sources, name, options.recursive, extensions, "");
  }
  if (!options.filesFrom.empty()) {
    const std::vector<std::string> listed =
        ReadFileList(options.filesFrom, options.nulSeparated ? '\0' : '\n');
    const std::string list = ShowName(options.filesFrom);
    for (size_t i = 0; i < listed.size(); ++i)
      AddSource(sources, listed[i], options.recursive, extensions,
                list + (options.nulSeparated ? ", name " : ", line ") + std::to_string(i + 1) +
                    ": ");
    if (listed.empty() && sources.names.empty())
      throw UsageError("No source picture: the file list " + QuoteName(options.filesFrom) +
                       " is empty");
  }
  if (sources.names.empty())
    throw UsageError("No source picture: the folders hold no picture Tintmill reads");
  return sources;
}

// The exit status: 0, or ExitSkipped when pictures were left out.
int RunPalette(const PaletteOptions& options) {
  OutputOptions out{options.output, options.format, options.gpl, options.json, options.exports};
  PlannedOutputs plan = PlanOutputs(out);
  if (!options.partial.empty()) plan.files.push_back({"partial result", options.partial});
  if (!options.partial.empty()) CheckPartialTarget(options.partial);
  SourceList sources = SourceNames(options, ReadableExtensions(CliRegistry()));
  TInputSet inputs;
  for (const std::string& name : sources.names)
    if (name != StdinName) inputs.Add(name);
  if (!options.filesFrom.empty() && options.filesFrom != StdinName) inputs.Add(options.filesFrom);
  CheckOutputs(plan.files, inputs);

  // Every check passed: now the picture on standard input is read.
  std::optional<TStdinPicture> stdinPicture;
  if (sources.fromStdin) {
    stdinPicture.emplace();
    for (std::string& name : sources.names)
      if (name == StdinName) name = stdinPicture->Path();
  }
  const size_t pictureCount = sources.names.size();

  TPaletteResult result;
  std::vector<uint8_t> partial;
  int64_t skipped = 0;
  {
    TTerminalHost host(std::move(sources.names), options.method, options.space,
                       ::isatty(STDERR_FILENO) == 1);
    host.SetKeepGoing(options.keepGoing);
    if (stdinPicture) host.SetStdinPath(stdinPicture->Path());
    // Each picture is folded into bounded counts and dropped: memory stays
    // the same for any number of pictures, and the results are those of
    // the window's run.
    TRunSettings settings;
    settings.ColorCount = static_cast<uint32_t>(options.colors);
    settings.ScaledSize = options.size;
    settings.Threads = options.jobs > 0 ? options.jobs : DefaultJobCount();
    TStreamedRun run(host, CliRegistry(), settings);
    try {
      if (!options.partial.empty()) {
        const TCollectionFold fold = run.Fold();
        if (fold.PictureCount() == 0 && host.Skipped() > 0) {
          host.Finish();
          throw std::runtime_error(SkippedSummary(host.Skipped(), pictureCount));
        }
        partial = fold.Serialize();
      } else {
        run.Execute(result);
      }
    } catch (const FPQuantizerException&) {
      // With every picture left out the fold has none ("No source image to
      // process."): the count says more. The quantizer's other refusals
      // come before the first picture, when none can have been left out.
      if (host.Skipped() == 0) throw;
      host.Finish();
      throw std::runtime_error(SkippedSummary(host.Skipped(), pictureCount));
    } catch (const std::exception& e) {
      // With many sources the loader's message alone does not say which.
      if (run.FailedSource().empty()) throw;
      throw std::runtime_error(host.Shown(run.FailedSource()) + ": " + e.what());
    }
    skipped = host.Skipped();
  }  // the progress line is gone before anything is printed

  if (!options.partial.empty())
    CommitAfterStdout({{options.partial, std::move(partial)}}, "");
  else
    WriteOutputs(out, plan, std::move(result), options.colors);
  if (skipped == 0) return 0;
  PrintError(SkippedSummary(skipped, pictureCount));
  return ExitSkipped;
}

std::string WholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The partial results of a merge: regular files, none given twice. Two with
// the same bytes are allowed (a piece may repeat) but most likely a slip,
// so they are warned about.
TInputSet CheckPartials(const std::vector<std::string>& names) {
  TInputSet inputs;
  std::map<uintmax_t, std::vector<std::string>> bySize;
  for (const std::string& name : names) {
    const std::string reason = NotAFileReason(name);
    if (!reason.empty()) throw UsageError(QuoteName(name) + " " + reason);
    if (const auto earlier = inputs.Find(name))
      throw UsageError(ShowName(name) + ": the partial result " + ShowName(*earlier) +
                       " is given twice; its pictures would count twice");
    inputs.Add(name);
    std::error_code ec;
    bySize[std::filesystem::file_size(name, ec)].push_back(name);
  }
  for (const auto& [size, group] : bySize) {
    if (group.size() < 2) continue;
    std::vector<std::string> contents;
    for (const std::string& name : group) contents.push_back(WholeFile(name));
    for (size_t i = 1; i < group.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (contents[i] == contents[j]) {
          PrintWarning(group[i], "the same bytes as " + ShowName(group[j]) +
                                     "; its pictures count twice");
          break;
        }
  }
  return inputs;
}

// Names of partial results in a core message, shown as messages show names.
std::string ShowNamesIn(std::string text, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string shown = ShowName(name);
    if (shown == name || name.empty()) continue;
    for (size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + shown.size()))
      text.replace(at, name.size(), shown);
  }
  return text;
}

void RunMerge(const MergeOptions& options) {
  PlannedOutputs plan = PlanOutputs(options.out);
  if (!options.partial.empty()) plan.files.push_back({"partial result", options.partial});
  if (!options.partial.empty()) CheckPartialTarget(options.partial);
  const TInputSet inputs = CheckPartials(options.partials);
  CheckOutputs(plan.files, inputs);
  TPaletteResult result;
  std::vector<uint8_t> partial;
  int32_t colors = 0;
  {
    TTerminalHost host({}, DefaultQuantizeMethod, DefaultColorSpaceMode,
                       ::isatty(STDERR_FILENO) == 1);
    TStreamedRun run(host, CliRegistry());
    try {
      if (!options.partial.empty())
        partial = run.MergePartials(options.partials).Serialize();
      else
        colors = static_cast<int32_t>(run.Merge(options.partials, result).ColorCount);
    } catch (const TPartialError& e) {
      throw std::runtime_error(ShowNamesIn(e.what(), options.partials));
    }
  }
  if (!options.partial.empty())
    CommitAfterStdout({{options.partial, std::move(partial)}}, "");
  else
    WriteOutputs(options.out, plan, std::move(result), colors);
}

void RunDecode(const DecodeOptions& options) {
  const bool fromStdin = options.file == StdinName;
  if (!fromStdin) {
    const std::string reason = NotAFileReason(options.file);
    if (!reason.empty()) throw UsageError(NotAFileMessage(options.file, reason, "", false));
  }
  if (options.output.empty() && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError(
        "decode: standard output is a terminal; write the PAM file with -o FILE.pam, or "
        "redirect standard output");
  if (!options.output.empty()) {
    TInputSet inputs;
    if (!fromStdin) inputs.Add(options.file);
    CheckOutputs({{"PAM file", options.output}}, inputs);
  }
  std::optional<TStdinPicture> stdinPicture;
  if (fromStdin) stdinPicture.emplace();
  const std::string& file = fromStdin ? stdinPicture->Path() : options.file;

  // Starts empty: a decoder that never sizes the image is refused by the
  // PAM writer instead of showing as one transparent pixel.
  TFPMemoryImage image(0, 0);
  std::vector<std::string> warnings;
  TLoadOptions load;
  load.Warnings = &warnings;
  try {
    LoadFile(image, file, CliRegistry(), load);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(ShowName(options.file) + ": " + e.what());
  }
  for (const std::string& warning : warnings) PrintWarning(options.file, warning);
  TPAMWriter writer;
  TMemoryStream encoded;
  SaveStreamWith(image, encoded, writer);
  if (options.output.empty()) {
    Writing("standard output",
            [&] { WriteToStdout(encoded.Memory(), static_cast<size_t>(encoded.Size())); });
    return;
  }
  CommitAfterStdout({{options.output, encoded.Bytes()}}, "");
}

void RunFormats() {
  // The records in registry order, then the extra readers; which of them
  // decode and palette read, and which -o writes (the palette image).
  const TImageHandlersManager& registry = CliRegistry();
  std::vector<const TIHData*> formats;
  for (int32_t i = 0; i < registry.FormatCount(); ++i) formats.push_back(registry.FormatAt(i));
  for (int32_t i = 0; i < registry.ExtraCount(); ++i) formats.push_back(registry.ExtraAt(i));
  size_t nameWidth = 0, extWidth = 0;
  for (const TIHData* format : formats) {
    nameWidth = std::max(nameWidth, format->FormatName.size());
    extWidth = std::max(extWidth, format->ExtensionList.size());
  }
  std::string text;
  for (const TIHData* entry : formats) {
    const TIHData& format = *entry;
    std::string line = format.FormatName;
    line.resize(nameWidth + 2, ' ');
    line += format.ExtensionList;
    line.resize(nameWidth + 2 + extWidth + 2, ' ');
    const bool written =
        format.WriterClass && PaletteImageFormatOfName("palette." + format.FirstExtension);
    // Records that only write (the Netpbm variants) serve the library,
    // not this tool.
    line += format.ReaderClass ? "read by decode and palette" : "not read";
    if (written) line += "; written by -o";
    text += line + "\n";
  }
  PrintToStdout(text);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Tintmill: a colour palette (100 colours unless --colors says otherwise) from "
               "pictures, without the window."};
  app.name("tintmill-cli");
  app.set_version_flag("--version", std::string("tintmill-cli ") + TINTMILL_VERSION);
  app.require_subcommand(1);

  PaletteOptions palette;
  CLI::App* paletteCmd = app.add_subcommand(
      "palette", "Calculate the palette of the given pictures and print its statistics");
  paletteCmd
      ->add_option("--method", palette.method, "Quantization method (default median-cut)")
      ->transform(OneOf(ChoiceNames(MethodChoices)))
      ->option_text(ChoiceText(MethodChoices));
  paletteCmd
      ->add_option("--space", palette.space,
                   "Colour space of the pixel statistics (default yuv411)")
      ->transform(OneOf(ChoiceNames(ColorSpaceChoices)))
      ->option_text(ChoiceText(ColorSpaceChoices));
  CLI::Option* outputOpt = paletteCmd->add_option(
      "-o,--output", palette.output,
      "Write the 3000 x 3000 palette image (format from --format or the extension)");
  paletteCmd->add_option("--format", palette.format, "Palette image format")
      ->check(OneOfNames({"jpeg", "jpg", "png"}))
      ->needs(outputOpt)
      ->option_text("jpeg|jpg|png");
  paletteCmd->add_option("--gpl", palette.gpl, "Also write a GIMP palette file");
  paletteCmd->add_flag("--json", palette.json, "Print the statistics as a JSON array");
  paletteCmd
      ->add_option("--export", palette.exports,
                   "Also write a palette file, format from the extension (repeatable)")
      // One file per --export: the pictures after it are not exports.
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("FILE.ase|.hex|.css|.gpl|.json");
  paletteCmd
      ->add_option("--colors", palette.colors,
                   "Colours of the palette (default 100; the palette image's grid follows)")
      ->transform(WholeNumberIn(2, 256))
      ->option_text("N");
  paletteCmd
      ->add_option("--size", palette.size,
                   "Side of the scaled copies the palette is made from (default 256)")
      ->transform(WholeNumberIn(16, 1024))
      ->option_text("S");
  paletteCmd
      ->add_option("-j,--jobs", palette.jobs,
                   "Run on N threads, each over its own share of the pictures (same result; "
                   "default: the processors this process may use, at most 64)")
      ->transform(WholeNumberIn(1, 64))
      ->option_text("N");
  CLI::Option* filesOpt = paletteCmd->add_option(
      "FILE", palette.files, "Source pictures (- reads one from standard input)");
  CLI::Option* filesFromOpt =
      paletteCmd
          ->add_option("--files-from", palette.filesFrom,
                       "Also read source names from LIST, one per line (- for standard input)")
          ->option_text("LIST");
  paletteCmd
      ->add_flag("-0,--null", palette.nulSeparated,
                 "Names in the --files-from list end with a NUL byte, as find -print0 writes")
      ->needs(filesFromOpt);
  paletteCmd->add_flag("-r,--recursive", palette.recursive,
                       "Read the pictures in folders among the names, and below them");
  paletteCmd->add_flag("--keep-going", palette.keepGoing,
                       "Leave out a picture that cannot be read, report it and go on "
                       "(exit status 3 when any was left out)");
  paletteCmd
      ->add_option("--partial", palette.partial,
                   "Write the counted state of these pictures to OUT for `merge` instead of "
                   "the results")
      ->excludes(outputOpt)
      ->excludes("--gpl")
      ->excludes("--json")
      ->excludes("--export")
      ->option_text("OUT");

  MergeOptions merge;
  CLI::App* mergeCmd = app.add_subcommand(
      "merge",
      "Finish a run from partial results of `palette --partial`, folded in the order given");
  CLI::Option* mergeOutputOpt = mergeCmd->add_option(
      "-o,--output", merge.out.output,
      "Write the palette image (format from --format or the extension)");
  mergeCmd->add_option("--format", merge.out.format, "Palette image format")
      ->check(OneOfNames({"jpeg", "jpg", "png"}))
      ->needs(mergeOutputOpt)
      ->option_text("jpeg|jpg|png");
  mergeCmd->add_option("--gpl", merge.out.gpl, "Also write a GIMP palette file");
  mergeCmd->add_flag("--json", merge.out.json, "Print the statistics as a JSON array");
  mergeCmd
      ->add_option("--export", merge.out.exports,
                   "Also write a palette file, format from the extension (repeatable)")
      ->allow_extra_args(false)
      ->option_text("FILE.ase|.hex|.css|.gpl|.json");
  mergeCmd
      ->add_option("--partial", merge.partial,
                   "Write the merged counts to OUT, a partial result for another merge, "
                   "instead of the results")
      ->excludes(mergeOutputOpt)
      ->excludes("--gpl")
      ->excludes("--json")
      ->excludes("--export")
      ->option_text("OUT");
  mergeCmd->add_option("PARTIAL", merge.partials, "Partial results, in the order of their pictures")
      ->required();

  DecodeOptions decode;
  CLI::App* decodeCmd = app.add_subcommand(
      "decode", "Decode a picture and write it as PAM (16-bit RGBA), to stdout without -o");
  decodeCmd->add_option("FILE", decode.file, "Source picture (- reads it from standard input)")
      ->required();
  decodeCmd->add_option("-o,--output", decode.output, "PAM file to write");

  CLI::App* formatsCmd = app.add_subcommand(
      "formats", "List the formats decode and palette read, and those -o writes");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    PrintError(std::string(e.what()) + "\nRun with --help for more information.");
    return ExitUsage;
  }

  try {
    if (paletteCmd->parsed()) {
      if (filesOpt->count() == 0 && filesFromOpt->count() == 0)
        throw UsageError("palette: name the source pictures (FILE ...) or give --files-from LIST");
      return RunPalette(palette);
    }
    if (mergeCmd->parsed()) {
      RunMerge(merge);
    } else if (decodeCmd->parsed()) {
      RunDecode(decode);
    } else if (formatsCmd->parsed()) {
      RunFormats();
    }
  } catch (const UsageError& e) {
    PrintError(e.what());
    return ExitUsage;
  } catch (const std::bad_alloc&) {
    // The run reports its own shortage; this is any other step's (the
    // palette image, an encoder, the decode command's output).
    PrintError(SCommandOutOfMemory);
    return ExitFailure;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return ExitFailure;
  }
  return 0;
}
