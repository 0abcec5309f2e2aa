// tintmill-cli: the palette run, the decoders and the format registry from
// the command line. Arguments become calls of the core library; nothing
// here computes pixels or palettes. Every failure prints its message on
// standard error and exits non-zero, and leaves no output file behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/streamedrun.h"
#include "app/paletteimage.h"
#include "app/paletteoutput.h"
#include "app/paletterun.h"
#include "cli/filelist.h"
#include "cli/outputfile.h"
#include "cli/pamwriter.h"
#include "cli/terminalhost.h"
#include "image/fpimage.h"
#include "imagefiles/fpimgformats.h"
#include "imagefiles/common/filereplace.h"
#include "imagefiles/common/fpstreams.h"

namespace {

// A mistake in the arguments found after parsing (exit status as for the
// parser's own usage errors).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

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
  int32_t jobs = 1;
  std::vector<std::string> files;
  std::string filesFrom;  // a list of more names ("-": standard input)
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

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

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
        return Quoted(value) + " is not one of " + list;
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
        const std::string refused = Quoted(value) + " is not a whole number from " +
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
    if (const auto named = PaletteImageFormatNamed(options.format)) return *named;
  } else if (const auto ofName = PaletteImageFormatOfName(options.output)) {
    return *ofName;
  }
  throw UsageError("Cannot tell the palette image format from \"" + options.output +
                   "\": name it .png, .jpg or .jpeg, or give --format png|jpeg");
}

TPaletteFileFormat ChoosePaletteFileFormat(const std::string& name) {
  const std::optional<TPaletteFileFormat> format = PaletteFileFormatOfName(name);
  if (!format)
    throw UsageError("Cannot tell the palette file format from \"" + name +
                     "\": name it .ase, .hex, .css, .gpl or .json");
  return *format;
}

// Two outputs of one run in the same file would leave only the later one.
void CheckDistinctOutputs(const std::vector<std::pair<std::string, std::string>>& outputs) {
  const auto canonical = [](const std::string& name) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(name));
  };
  for (size_t i = 0; i < outputs.size(); ++i)
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (canonical(outputs[i].second) == canonical(outputs[j].second))
        throw UsageError("The " + outputs[i].first + " and the " + outputs[j].first +
                         " are both \"" + outputs[i].second + "\"");
}

// The outputs of a run, checked before the (long) run starts.
struct PlannedOutputs {
  std::optional<TPaletteImageFormat> imageFormat;
  std::vector<TPaletteFileFormat> exportFormats;
};

PlannedOutputs PlanOutputs(const OutputOptions& options) {
  PlannedOutputs plan;
  if (!options.output.empty()) plan.imageFormat = ChoosePaletteImageFormat(options);
  for (const std::string& name : options.exports)
    plan.exportFormats.push_back(ChoosePaletteFileFormat(name));
  std::vector<std::pair<std::string, std::string>> targets;
  if (!options.output.empty()) targets.emplace_back("palette image", options.output);
  if (!options.gpl.empty()) targets.emplace_back("GPL file", options.gpl);
  for (const std::string& name : options.exports) targets.emplace_back("exported file", name);
  CheckDistinctOutputs(targets);
  return plan;
}

void WriteOutputs(const OutputOptions& options, const PlannedOutputs& plan,
                  TPaletteResult result, int32_t colors) {
  // Everything to print is made before any file is written: a colour text
  // the conversions refuse stops the command with nothing half done.
  const std::string text =
      options.json ? StatisticsJson(result.Stats) : StatisticsLines(result.Stats);
  // --gpl FILE is --export FILE.gpl under another name: the same writer.
  std::vector<uint8_t> gpl;
  if (!options.gpl.empty())
    gpl = PaletteFileBytes(result.Stats, TPaletteFileFormat::GPL, options.gpl);
  std::vector<std::vector<uint8_t>> exported;
  for (size_t i = 0; i < options.exports.size(); ++i)
    exported.push_back(PaletteFileBytes(result.Stats, plan.exportFormats[i], options.exports[i]));

  // Every output is staged beside its target and put in place only when all
  // are complete; a failure on the way removes the staged files, so no
  // output appears and an existing file keeps its contents.
  std::vector<std::unique_ptr<TFileReplacement>> outputs;
  if (plan.imageFormat) {
    const std::unique_ptr<TFPMemoryImage> image = DrawPaletteImage(result.Stats, colors);
    outputs.push_back(std::make_unique<TFileReplacement>(
        options.output, EncodePaletteImage(*image, *plan.imageFormat)));
  }
  if (!options.gpl.empty())
    outputs.push_back(std::make_unique<TFileReplacement>(options.gpl, gpl));
  for (size_t i = 0; i < options.exports.size(); ++i)
    outputs.push_back(std::make_unique<TFileReplacement>(options.exports[i], exported[i]));
  for (const auto& output : outputs) output->Commit();
  WriteToStdout(text);
}

// The sources of a palette command: its FILE arguments, then the names of
// its --files-from list, which must exist like the arguments.
std::vector<std::string> SourceNames(const PaletteOptions& options) {
  std::vector<std::string> files = options.files;
  if (options.filesFrom.empty()) return files;
  const std::vector<std::string> listed = ReadFileList(options.filesFrom);
  for (size_t i = 0; i < listed.size(); ++i) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(listed[i], ec))
      throw UsageError(options.filesFrom + ", line " + std::to_string(i + 1) + ": \"" +
                       listed[i] + "\" is not an existing file");
  }
  files.insert(files.end(), listed.begin(), listed.end());
  if (files.empty()) throw UsageError("No source picture: the file list \"" + options.filesFrom + "\" is empty");
  return files;
}

void RunPalette(const PaletteOptions& options) {
  OutputOptions out{options.output, options.format, options.gpl, options.json, options.exports};
  const PlannedOutputs plan = PlanOutputs(out);
  const std::vector<std::string> files = SourceNames(options);

  TPaletteResult result;
  std::vector<uint8_t> partial;
  {
    TTerminalHost host(files, options.method, options.space, ::isatty(STDERR_FILENO) == 1);
    // Each picture is folded into bounded counts and dropped: memory stays
    // the same for any number of pictures, and the results are those of
    // the window's run.
    TRunSettings settings;
    settings.ColorCount = static_cast<uint32_t>(options.colors);
    settings.ScaledSize = options.size;
    settings.Threads = options.jobs;
    TStreamedRun run(host, CliRegistry(), settings);
    try {
      if (!options.partial.empty())
        partial = run.Fold().Serialize();
      else
        run.Execute(result);
    } catch (const std::exception& e) {
      // With many sources the loader's message alone does not say which.
      if (run.FailedSource().empty()) throw;
      throw std::runtime_error(run.FailedSource() + ": " + e.what());
    }
  }  // the progress line is gone before anything is printed

  if (!options.partial.empty()) {
    TFileReplacement(options.partial, partial).Commit();
    return;
  }
  WriteOutputs(out, plan, std::move(result), options.colors);
}

void RunMerge(const MergeOptions& options) {
  const PlannedOutputs plan = PlanOutputs(options.out);
  TPaletteResult result;
  int32_t colors = 0;
  {
    TTerminalHost host({}, DefaultQuantizeMethod, DefaultColorSpaceMode,
                       ::isatty(STDERR_FILENO) == 1);
    TStreamedRun run(host, CliRegistry());
    colors = static_cast<int32_t>(run.Merge(options.partials, result).ColorCount);
  }
  WriteOutputs(options.out, plan, std::move(result), colors);
}

void RunDecode(const DecodeOptions& options) {
  // Starts empty: a decoder that never sizes the image is refused by the
  // PAM writer instead of showing as one transparent pixel.
  TFPMemoryImage image(0, 0);
  LoadFile(image, options.file, CliRegistry());
  TPAMWriter writer;
  if (!options.output.empty()) {
    SaveFileWith(image, options.output, writer);
    return;
  }
  TMemoryStream encoded;
  SaveStreamWith(image, encoded, writer);
  WriteToStdout(encoded.Memory(), static_cast<size_t>(encoded.Size()));
}

void RunFormats() {
  // The records in registry order, then the extra readers.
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
    if (format.ReaderClass) line += "read";
    if (format.ReaderClass && format.WriterClass) line += ", ";
    if (format.WriterClass) line += "write";
    text += line + "\n";
  }
  WriteToStdout(text);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Tintmill: a 100-colour palette from pictures, without the window."};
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
      ->check(OneOfNames({"jpeg", "png"}))
      ->needs(outputOpt)
      ->option_text("jpeg|png");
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
                   "Run on N threads, each over its own share of the pictures "
                   "(same result; default 1)")
      ->transform(WholeNumberIn(1, 64))
      ->option_text("N");
  CLI::Option* filesOpt = paletteCmd->add_option("FILE", palette.files, "Source pictures")
      ->check(CLI::ExistingFile);
  CLI::Option* filesFromOpt =
      paletteCmd
          ->add_option("--files-from", palette.filesFrom,
                       "Also read source names from LIST, one per line (- for standard input)")
          ->option_text("LIST");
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
      ->check(OneOfNames({"jpeg", "png"}))
      ->needs(mergeOutputOpt)
      ->option_text("jpeg|png");
  mergeCmd->add_option("--gpl", merge.out.gpl, "Also write a GIMP palette file");
  mergeCmd->add_flag("--json", merge.out.json, "Print the statistics as a JSON array");
  mergeCmd
      ->add_option("--export", merge.out.exports,
                   "Also write a palette file, format from the extension (repeatable)")
      ->allow_extra_args(false)
      ->option_text("FILE.ase|.hex|.css|.gpl|.json");
  mergeCmd->add_option("PARTIAL", merge.partials, "Partial results, in the order of their pictures")
      ->required();

  DecodeOptions decode;
  CLI::App* decodeCmd = app.add_subcommand(
      "decode", "Decode a picture and write it as PAM (16-bit RGBA), to stdout without -o");
  decodeCmd->add_option("FILE", decode.file, "Source picture")->required()->check(CLI::ExistingFile);
  decodeCmd->add_option("-o,--output", decode.output, "PAM file to write");

  CLI::App* formatsCmd = app.add_subcommand(
      "formats", "List the registered image formats, then the photo formats read only here");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : ExitUsage;
  }

  try {
    if (paletteCmd->parsed()) {
      if (filesOpt->count() == 0 && filesFromOpt->count() == 0)
        throw UsageError("palette: name the source pictures (FILE ...) or give --files-from LIST");
      RunPalette(palette);
    } else if (mergeCmd->parsed()) {
      RunMerge(merge);
    } else if (decodeCmd->parsed()) {
      RunDecode(decode);
    } else if (formatsCmd->parsed()) {
      RunFormats();
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tintmill-cli: %s\n", e.what());
    return ExitUsage;
  } catch (const std::bad_alloc&) {
    // The run reports its own shortage; this is any other step's (the
    // palette image, an encoder, the decode command's output).
    std::fprintf(stderr, "tintmill-cli: %s\n", SCommandOutOfMemory);
    return ExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tintmill-cli: %s\n", e.what());
    return ExitFailure;
  }
  return 0;
}
