// Colour hash table: a six-level 16-way trie over nibbles of the packed key
// (alpha high, alpha low, red low, green low, blue low, red high) whose
// bottom nodes hold chains sorted by the remaining byte (green high, blue
// high). Any allocation failure becomes TFPColorHashException("Out of
// memory"); nodes created before it stay in the table.
#include "quantize/fpcolhash.h"

#include <array>
#include <new>

struct TColorHashEntry {
  uint8_t KeyByte = 0;
  // A count kept in the entry serves as the value's integer block: entries
  // never move, so its address is as stable as a separate block's.
  bool HasCount = false;
  int64_t Count = 0;
  TFPColorHashTable::TValue Value;
  std::unique_ptr<TColorHashEntry> Next;

  void* ValuePtr() { return Value ? Value.get() : (HasCount ? &Count : nullptr); }
};

template <int Level>
struct TColorHashNode {
  std::array<std::unique_ptr<TColorHashNode<Level + 1>>, 16> Child;
};

// The bottom level refers to the heads of the chains.
template <>
struct TColorHashNode<5> {
  std::array<std::unique_ptr<TColorHashEntry>, 16> Child;
};

namespace {

constexpr unsigned LevelIndex(uint32_t key, int level) {
  return (key >> ColorHashNibbleShift[level]) & 15;
}

// The last two nibbles of the order, the first high.
constexpr uint8_t ChainKeyByte(uint32_t key) {
  return static_cast<uint8_t>((((key >> ColorHashNibbleShift[6]) & 15) << 4) |
                              ((key >> ColorHashNibbleShift[7]) & 15));
}

template <int Level>
TColorHashNode<Level>* Ensure(std::unique_ptr<TColorHashNode<Level>>& slot) {
  if (!slot) slot = std::make_unique<TColorHashNode<Level>>();
  return slot.get();
}

template <int Level>
TColorHashNode<5>* FindBottom(TColorHashNode<Level>* node, uint32_t key) {
  if constexpr (Level == 5) {
    return node;
  } else {
    auto* next = node->Child[LevelIndex(key, Level)].get();
    return next ? FindBottom<Level + 1>(next, key) : nullptr;
  }
}

template <int Level>
void Enumerate(const TColorHashNode<Level>& node, uint32_t prefix, TFPColorWeightArray& out) {
  for (uint32_t i = 0; i < 16; ++i) {
    const auto& child = node.Child[i];
    if (!child) continue;
    const uint32_t key = prefix | (i << ColorHashNibbleShift[Level]);
    if constexpr (Level == 5) {
      for (const TColorHashEntry* e = child.get(); e; e = e->Next.get()) {
        const uint32_t byte = e->KeyByte;
        const uint32_t full = key | ((byte >> 4) << ColorHashNibbleShift[6]) |
                              ((byte & 15) << ColorHashNibbleShift[7]);
        // Without SetValue every entry holds a count.
        out.push_back(TFPColorWeight{TFPColorKey::FromUInt32(full), static_cast<uint64_t>(e->Count)});
      }
    } else {
      Enumerate<Level + 1>(*child, key, out);
    }
  }
}

}  // namespace

TFPColorHashTable::TFPColorHashTable() = default;
TFPColorHashTable::~TFPColorHashTable() = default;

namespace {
constexpr uint32_t CacheIndex(uint32_t key, unsigned bits) {
  return (key * 2654435761u) >> (32 - bits);
}
}  // namespace

TColorHashEntry* TFPColorHashTable::FindOrCreate(TFPColorKey Key) {
  const uint32_t k = Key.AsUInt32();
  TCacheSlot* slot = nullptr;
  if (FCache) {
    slot = &FCache[CacheIndex(k, kCacheBits)];
    if (slot->Entry && slot->Key == k) return slot->Entry;
  }
  const int32_t before = FCount;
  TColorHashEntry* e = FindOrCreateInTrie(k);
  if (slot) {
    *slot = TCacheSlot{k, e};
  } else if (before == 64 && FCount == 65) {
    // Worth its memory only once the table holds more than a few colours;
    // without it the table only gets slower, so a failure is no error (and
    // is not retried until the table is cleared).
    try {
      FCache = std::make_unique<TCacheSlot[]>(size_t{1} << kCacheBits);
    } catch (const std::bad_alloc&) {
    }
  }
  return e;
}

TColorHashEntry* TFPColorHashTable::FindOrCreateInTrie(uint32_t k) {
  try {
    auto* n0 = Ensure(FRoot);
    auto* n1 = Ensure(n0->Child[LevelIndex(k, 0)]);
    auto* n2 = Ensure(n1->Child[LevelIndex(k, 1)]);
    auto* n3 = Ensure(n2->Child[LevelIndex(k, 2)]);
    auto* n4 = Ensure(n3->Child[LevelIndex(k, 3)]);
    auto* n5 = Ensure(n4->Child[LevelIndex(k, 4)]);
    // Chains stay in strictly ascending KeyByte order.
    const uint8_t keyByte = ChainKeyByte(k);
    std::unique_ptr<TColorHashEntry>* link = &n5->Child[LevelIndex(k, 5)];
    while (*link && (*link)->KeyByte < keyByte) link = &(*link)->Next;
    if (*link && (*link)->KeyByte == keyByte) return link->get();
    auto entry = std::make_unique<TColorHashEntry>();
    entry->KeyByte = keyByte;
    entry->Next = std::move(*link);
    *link = std::move(entry);
    ++FCount;
    return link->get();
  } catch (const std::bad_alloc&) {
    throw TFPColorHashException(SOutOfMemory);
  }
}

void TFPColorHashTable::SetValue(const TFPColor& Col, TValue Value) {
  TColorHashEntry* e = FindOrCreate(FPColorToKey(Col));
  e->Value = std::move(Value);
  e->HasCount = false;
  e->Count = 0;
  FAllIntegers = false;
}

void TFPColorHashTable::AddToCount(const TFPColor& Col, int64_t N) {
  TColorHashEntry* e = FindOrCreate(FPColorToKey(Col));
  int64_t* n = &e->Count;
  if (e->Value) {
    n = static_cast<int64_t*>(e->Value.get());
  } else {
    e->HasCount = true;
  }
  // Wraps like a 64-bit register instead of overflowing (no pixel count
  // comes near that).
  *n = static_cast<int64_t>(static_cast<uint64_t>(*n) + static_cast<uint64_t>(N));
}

void* TFPColorHashTable::GetValue(const TFPColor& Col) const {
  if (!FRoot) return nullptr;
  const uint32_t k = FPColorToKey(Col).AsUInt32();
  TColorHashNode<5>* bottom = FindBottom<0>(FRoot.get(), k);
  if (!bottom) return nullptr;
  const uint8_t keyByte = ChainKeyByte(k);
  for (TColorHashEntry* e = bottom->Child[LevelIndex(k, 5)].get(); e; e = e->Next.get()) {
    if (e->KeyByte == keyByte) return e->ValuePtr();
    if (e->KeyByte > keyByte) break;
  }
  return nullptr;
}

void TFPColorHashTable::Clear() {
  FCache.reset();
  FRoot.reset();
  FCount = 0;
  FAllIntegers = true;
}

TFPColorWeightArray TFPColorHashTable::ToWeightArray() const {
  if (!FAllIntegers) throw TFPColorHashException("Hashtable data is not made by integers.");
  TFPColorWeightArray result;
  if (!FRoot) return result;
  try {
    result.reserve(static_cast<size_t>(FCount));
    Enumerate<0>(*FRoot, 0, result);
  } catch (const std::bad_alloc&) {
    throw TFPColorHashException(SOutOfMemory);
  }
  return result;
}
