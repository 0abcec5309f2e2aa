// Sizes of the pictures a HEIF/AVIF decode makes, from the boxes: the item
// table of the "meta" box (types, locations, properties, references) and
// the codec configurations. Every read is bounded by the bytes given;
// anything malformed ends the walk with what was found so far.
#include "imagefiles/photo/heifprecheck.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "imagefiles/photo/heifbitstreams.h"

namespace fpheif {
namespace {

struct TBox {
  uint32_t Type = 0;
  TBytes Body;  // after the header (and, for full boxes, not yet past version/flags)
};

constexpr uint32_t FourCC(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// The boxes one after another in bytes; stops at the first malformed one.
std::vector<TBox> Boxes(const uint8_t* data, size_t size) {
  std::vector<TBox> out;
  TBytes in{data, size};
  while (in.Has(8)) {
    const size_t start = in.Pos;
    uint64_t length = in.Read(4);
    const auto type = static_cast<uint32_t>(in.Read(4));
    if (length == 1) {
      length = in.Read(8);
    } else if (length == 0) {
      length = size - start;
    }
    const size_t header = in.Pos - start;
    if (!in.Ok || length < header || length > size - start) break;
    out.push_back({type, TBytes{data + in.Pos, static_cast<size_t>(length - header)}});
    in.Pos = start + static_cast<size_t>(length);
  }
  return out;
}

// Derived images nest a level or two in real files; deeper chains are left
// to libheif rather than followed on the stack.
constexpr int MaxNesting = 16;

struct TItem {
  uint32_t Type = 0;
  std::vector<uint32_t> Properties;  // 1-based indexes into ipco
  int ConstructionMethod = 0;
  std::vector<std::pair<uint64_t, uint64_t>> Extents;  // offset, length (0: to the end)
  uint64_t ExtentCount = 0;  // as declared; Extents stays empty when it exceeds the file's bytes
  uint64_t BaseOffset = 0;
};

class TMeta {
 public:
  TMeta(const uint8_t* data, size_t size) : FData(data), FSize(size) {
    for (const TBox& top : Boxes(data, size))
      if (top.Type == FourCC("meta") && top.Body.Size >= 4) {
        ReadMeta(top.Body.Data + 4, top.Body.Size - 4);
        break;
      }
  }

  const std::string& Overlong() const { return FOverlong; }

  void Judge(std::string& verdict) {
    if (FPrimary == 0 || !FItems.count(FPrimary)) return;
    const std::optional<TSize> declared = Ispe(FPrimary);
    if (!declared) return;
    JudgeImage(FPrimary, *declared, verdict);
    for (const auto& [from, to] : FAuxiliary) {
      if (!verdict.empty()) return;
      if (to != FPrimary || !IsAlpha(from)) continue;
      const std::optional<TSize> alpha = Ispe(from);
      if (!alpha) continue;
      if (ChecksPictureSizes && !Fits(*alpha, *declared, 0)) {
        verdict = Describe("alpha plane", from, *alpha, *declared, "its image");
        return;
      }
      JudgeImage(from, *alpha, verdict);
    }
  }

 private:
  // Either way round: some writers give a rotated image's item the sides
  // after the rotation, its pictures those before it.
  static bool Fits(TSize s, TSize bound, int64_t padding) {
    return (s.Width <= bound.Width + padding && s.Height <= bound.Height + padding) ||
           (s.Width <= bound.Height + padding && s.Height <= bound.Width + padding);
  }

  static std::string Text(TSize s) { return std::to_string(s.Width) + " x " + std::to_string(s.Height); }

  // "<what> of W x H pixels (item N) exceeds the W x H of <whose>", and
  // the padding allowed when there is one.
  static std::string Describe(const std::string& what, uint32_t item, TSize s, TSize bound,
                              const std::string& whose, int64_t padding = 0) {
    std::string text = what + " of " + Text(s) + " pixels (item " + std::to_string(item) +
                       ") exceeds the " + Text(bound) + " of " + whose;
    if (padding > 0) text += " by more than " + std::to_string(padding) + " pixels of block padding";
    return text;
  }

  void ReadMeta(const uint8_t* data, size_t size) {
    for (TBox& box : Boxes(data, size)) {
      TBytes& in = box.Body;
      switch (box.Type) {
        case FourCC("pitm"): {
          const uint64_t version = in.Read(4) >> 24;
          FPrimary = static_cast<uint32_t>(in.Read(version == 0 ? 2 : 4));
          break;
        }
        case FourCC("iinf"): {
          const uint64_t version = in.Read(4) >> 24;
          in.Skip(version == 0 ? 2 : 4);
          if (!in.Ok) break;
          for (TBox& entry : Boxes(in.Data + in.Pos, in.Size - in.Pos)) {
            if (entry.Type != FourCC("infe")) continue;
            const uint64_t infeVersion = entry.Body.Read(4) >> 24;
            if (infeVersion < 2) continue;
            const auto id = static_cast<uint32_t>(entry.Body.Read(infeVersion == 2 ? 2 : 4));
            entry.Body.Skip(2);
            const auto type = static_cast<uint32_t>(entry.Body.Read(4));
            if (entry.Body.Ok) FItems[id].Type = type;
          }
          break;
        }
        case FourCC("iloc"): ReadIloc(in); break;
        case FourCC("idat"): FIdat = in; break;
        case FourCC("iref"): {
          const uint64_t version = in.Read(4) >> 24;
          const size_t idSize = version == 0 ? 2 : 4;
          if (!in.Ok) break;
          for (TBox& ref : Boxes(in.Data + in.Pos, in.Size - in.Pos)) {
            const auto from = static_cast<uint32_t>(ref.Body.Read(idSize));
            const uint64_t count = ref.Body.Read(2);
            for (uint64_t i = 0; i < count && ref.Body.Ok; ++i) {
              const auto to = static_cast<uint32_t>(ref.Body.Read(idSize));
              if (!ref.Body.Ok) break;
              if (ref.Type == FourCC("dimg")) FInputs[from].push_back(to);
              if (ref.Type == FourCC("auxl")) FAuxiliary.emplace_back(from, to);
            }
          }
          break;
        }
        case FourCC("iprp"):
          for (const TBox& part : Boxes(in.Data, in.Size)) {
            if (part.Type == FourCC("ipco")) FProperties = Boxes(part.Body.Data, part.Body.Size);
            if (part.Type == FourCC("ipma")) ReadIpma(part.Body);
          }
          break;
        default: break;
      }
    }
  }

  void ReadIloc(TBytes in) {
    const uint64_t version = in.Read(4) >> 24;
    const uint64_t sizes = in.Read(2);
    const size_t offsetSize = (sizes >> 12) & 0xF, lengthSize = (sizes >> 8) & 0xF;
    const size_t baseSize = (sizes >> 4) & 0xF, indexSize = version >= 1 ? sizes & 0xF : 0;
    const uint64_t count = in.Read(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < count && in.Ok; ++i) {
      const auto id = static_cast<uint32_t>(in.Read(version < 2 ? 2 : 4));
      TItem item;
      if (version >= 1) item.ConstructionMethod = static_cast<int>(in.Read(2) & 0xF);
      in.Skip(2);  // data reference index
      item.BaseOffset = in.Read(baseSize);
      const uint64_t extents = in.Read(2);
      item.ExtentCount = extents;
      if (extents > FSize) {
        // Extents of no bytes in the table each stand for the whole file:
        // more of them than the file has bytes are not worth listing.
        in.Skip(static_cast<size_t>(extents * (indexSize + offsetSize + lengthSize)));
      } else {
        for (uint64_t e = 0; e < extents && in.Ok; ++e) {
          in.Skip(indexSize);
          const uint64_t offset = in.Read(offsetSize);
          const uint64_t length = in.Read(lengthSize);
          item.Extents.emplace_back(offset, length);
        }
      }
      if (!in.Ok) break;
      TItem& stored = FItems[id];
      stored.ExtentCount = item.ExtentCount;
      stored.ConstructionMethod = item.ConstructionMethod;
      stored.BaseOffset = item.BaseOffset;
      stored.Extents = std::move(item.Extents);
    }
  }

  void ReadIpma(TBytes in) {
    const uint32_t head = static_cast<uint32_t>(in.Read(4));
    const bool longIds = (head >> 24) >= 1, wideIndexes = (head & 1) != 0;
    const uint64_t count = in.Read(4);
    for (uint64_t i = 0; i < count && in.Ok; ++i) {
      const auto id = static_cast<uint32_t>(in.Read(longIds ? 4 : 2));
      const uint64_t associations = in.Read(1);
      for (uint64_t a = 0; a < associations && in.Ok; ++a) {
        const uint64_t v = in.Read(wideIndexes ? 2 : 1);
        const auto index = static_cast<uint32_t>(v & (wideIndexes ? 0x7FFF : 0x7F));
        if (in.Ok) FItems[id].Properties.push_back(index);
      }
    }
  }

  // The item's property boxes of one type, in association order.
  std::vector<const TBox*> PropertiesOf(uint32_t id, uint32_t type) const {
    std::vector<const TBox*> out;
    const auto item = FItems.find(id);
    if (item == FItems.end()) return out;
    for (uint32_t index : item->second.Properties)
      if (index >= 1 && index <= FProperties.size() && FProperties[index - 1].Type == type)
        out.push_back(&FProperties[index - 1]);
    return out;
  }

  std::optional<TSize> Ispe(uint32_t id) const {
    for (const TBox* box : PropertiesOf(id, FourCC("ispe"))) {
      TBytes in = box->Body;
      in.Skip(4);
      const uint64_t w = in.Read(4), h = in.Read(4);
      if (in.Ok) return HeldSides(w, h);
    }
    return std::nullopt;
  }

  bool IsAlpha(uint32_t id) const {
    for (const TBox* box : PropertiesOf(id, FourCC("auxC"))) {
      if (box->Body.Size < 4) continue;
      const std::string urn(reinterpret_cast<const char*>(box->Body.Data + 4),
                            strnlen(reinterpret_cast<const char*>(box->Body.Data + 4), box->Body.Size - 4));
      if (urn == "urn:mpeg:hevc:2015:auxid:1" || urn == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")
        return true;
    }
    return false;
  }

  // The item's bytes (its extents one after another), or none.
  std::optional<std::vector<uint8_t>> ItemData(uint32_t id) const {
    const auto item = FItems.find(id);
    if (item == FItems.end()) return std::nullopt;
    const TItem& it = item->second;
    if (it.ExtentCount > FSize) {
      if (FOverlong.empty())
        FOverlong = "data of item " + std::to_string(id) + " in " + std::to_string(it.ExtentCount) +
                    " extents, more than the file's " + std::to_string(FSize) + " bytes";
      return std::nullopt;
    }
    if (it.Extents.empty()) return std::nullopt;
    const uint8_t* base = FData;
    size_t size = FSize;
    if (it.ConstructionMethod == 1) {
      base = FIdat.Data;
      size = FIdat.Size;
    } else if (it.ConstructionMethod != 0) {
      return std::nullopt;
    }
    // Extents may repeat the same bytes; libheif joins them into one block
    // as this does, so together they may not exceed the bytes they come from.
    uint64_t total = 0;
    for (const auto& [offset, length] : it.Extents) {
      const uint64_t start = it.BaseOffset + offset;
      if (start < it.BaseOffset || start > size) return std::nullopt;
      const uint64_t n = length == 0 ? size - start : length;
      if (n > size - start) return std::nullopt;
      total += n;
      if (total > size) {
        if (FOverlong.empty())
          FOverlong = "data of item " + std::to_string(id) + " in " + std::to_string(it.Extents.size()) +
                      " extents comes to more than the " + std::to_string(size) +
                      " bytes it is taken from";
        return std::nullopt;
      }
    }
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    for (const auto& [offset, length] : it.Extents) {
      const uint64_t start = it.BaseOffset + offset;
      const uint64_t n = length == 0 ? size - start : length;
      out.insert(out.end(), base + start, base + start + n);
    }
    return out;
  }

  // The coded picture sizes of an HEVC or AV1 item: from its configuration
  // box and from parameter sets in its data (a later one replaces an
  // earlier one in the decoder); the padding its codec allows.
  std::vector<TSize> CodedSizes(uint32_t id, int64_t& padding) const {
    std::vector<TSize> sizes;
    const auto item = FItems.find(id);
    if (item == FItems.end()) return sizes;
    const std::optional<std::vector<uint8_t>> data = ItemData(id);
    if (item->second.Type == FourCC("hvc1")) {
      padding = HevcPadding;
      for (const TBox* box : PropertiesOf(id, FourCC("hvcC")))
        HevcConfigSizes(box->Body.Data, box->Body.Size, sizes);
      // libheif hands the data on as NAL units behind 4-byte lengths.
      if (data) HevcNalSizes(data->data(), data->size(), sizes);
    } else if (item->second.Type == FourCC("av01")) {
      padding = Av1Padding;
      for (const TBox* box : PropertiesOf(id, FourCC("av1C")))
        if (box->Body.Size > 4) Av1Sizes(box->Body.Data + 4, box->Body.Size - 4, sizes);
      if (data) Av1Sizes(data->data(), data->size(), sizes);
    }
    return sizes;
  }

  // The canvas a grid or overlay descriptor declares.
  std::optional<TSize> Canvas(uint32_t id, uint32_t type, int& rows, int& columns) const {
    const std::optional<std::vector<uint8_t>> data = ItemData(id);
    if (!data) return std::nullopt;
    TBytes in{data->data(), data->size()};
    in.Skip(1);
    const uint64_t flags = in.Read(1);
    if (type == FourCC("grid")) {
      rows = static_cast<int>(in.Read(1)) + 1;
      columns = static_cast<int>(in.Read(1)) + 1;
    } else {
      in.Skip(8);  // fill colour
    }
    const size_t field = (flags & 1) ? 4 : 2;
    const uint64_t w = in.Read(field), h = in.Read(field);
    if (!in.Ok) return std::nullopt;
    return HeldSides(w, h);
  }

  // The pictures of one image item of the declared size; the first that
  // does not fit goes into verdict.
  void JudgeImage(uint32_t id, TSize declared, std::string& verdict) {
    if (!FJudged.insert(id).second) return;  // a reference loop or a repeat
    if (FNesting >= MaxNesting) return;
    ++FNesting;
    JudgeImageBody(id, declared, verdict);
    --FNesting;
  }

  void JudgeImageBody(uint32_t id, TSize declared, std::string& verdict) {
    const uint32_t type = FItems[id].Type;
    if (type == FourCC("grid") || type == FourCC("iovl")) {
      int rows = 0, columns = 0;
      const std::optional<TSize> canvas = Canvas(id, type, rows, columns);
      if (!canvas) return;
      const char* what = type == FourCC("grid") ? "grid canvas" : "overlay canvas";
      if (ChecksPictureSizes && !Fits(*canvas, declared, 0)) {
        verdict = Describe(what, id, *canvas, declared, "its image");
        return;
      }
      // A tile may exceed a small canvas up to the common tile size.
      const TSize inputBound{std::max(canvas->Width, TileSideFloor), std::max(canvas->Height, TileSideFloor)};
      // Tiles cover the canvas, reaching past its right and bottom edges
      // by less than a tile.
      const int64_t cover = (canvas->Width + inputBound.Width) * (canvas->Height + inputBound.Height);
      int64_t area = 0;
      for (uint32_t input : FInputs[id]) {
        if (!IsPictureItem(input)) {
          verdict = NotAPicture(input, id);
          return;
        }
        // An input without a declared size is held to the canvas alone.
        const TSize size = Ispe(input).value_or(inputBound);
        if (ChecksPictureSizes && !Fits(size, inputBound, 0)) {
          verdict = Describe(type == FourCC("grid") ? "grid tile" : "overlay input", input, size,
                             inputBound, "its canvas (or the common tile size)");
          return;
        }
        area += size.Width * size.Height;
        if (ChecksPictureSizes && area > cover) {
          verdict = std::string(type == FourCC("grid") ? "grid tiles" : "overlay inputs") +
                    " of more than " + std::to_string(cover) + " pixels together (item " +
                    std::to_string(id) + ") exceed what covers a canvas of " + Text(*canvas);
          return;
        }
        JudgeImage(input, size, verdict);
        if (!verdict.empty()) return;
      }
      return;
    }
    if (type == FourCC("iden")) {
      for (uint32_t input : FInputs[id]) {
        if (!IsPictureItem(input)) {
          verdict = NotAPicture(input, id);
          return;
        }
        const TSize size = Ispe(input).value_or(declared);
        if (ChecksPictureSizes && !Fits(size, declared, 0)) {
          verdict = Describe("derived image's input", input, size, declared, "its image");
          return;
        }
        JudgeImage(input, size, verdict);
        if (!verdict.empty()) return;
      }
      return;
    }
    JudgeCoded(id, declared, verdict);
  }

  // Whether libheif makes a picture of the item: a coded HEVC or AV1
  // picture or a derived one. libheif 1.15 aborts the whole process on an
  // assertion when a derived image names an input it made no picture of.
  bool IsPictureItem(uint32_t id) const {
    const auto item = FItems.find(id);
    if (item == FItems.end()) return false;
    const uint32_t type = item->second.Type;
    return type == FourCC("hvc1") || type == FourCC("av01") || type == FourCC("grid") ||
           type == FourCC("iden") || type == FourCC("iovl");
  }

  static std::string NotAPicture(uint32_t input, uint32_t id) {
    return "input item " + std::to_string(input) + " of derived image " + std::to_string(id) +
           " is not a picture";
  }

  void JudgeCoded(uint32_t id, TSize declared, std::string& verdict) const {
    if (!ChecksPictureSizes) {
      ItemData(id);  // for its extents alone
      return;
    }
    int64_t padding = 0;
    for (const TSize& coded : CodedSizes(id, padding))
      if (!Fits(coded, declared, padding)) {
        verdict = Describe("coded picture", id, coded, declared, "its image", padding);
        return;
      }
  }

  const uint8_t* FData;
  size_t FSize;
  uint32_t FPrimary = 0;
  std::map<uint32_t, TItem> FItems;
  std::vector<TBox> FProperties;
  std::map<uint32_t, std::vector<uint32_t>> FInputs;
  std::vector<std::pair<uint32_t, uint32_t>> FAuxiliary;  // (auxiliary item, its image)
  TBytes FIdat;
  std::set<uint32_t> FJudged;
  int FNesting = 0;
  // The first item whose extents together exceed their source, if any.
  mutable std::string FOverlong;
};

}  // namespace

std::string OversizedPicture(const uint8_t* data, size_t size) {
  std::string verdict;
  if (data == nullptr || size == 0) return verdict;
  TMeta meta(data, size);
  meta.Judge(verdict);
  if (verdict.empty()) verdict = meta.Overlong();
  return verdict;
}

}  // namespace fpheif
