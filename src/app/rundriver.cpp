// The shared per-file loop of both run strategies, on the calling thread or
// on worker threads that each read a contiguous piece of the file list.
// The host is only ever called from the calling thread.
#include "app/rundriver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "image/fpimage.h"
#include "imagefiles/fpimgformats.h"

namespace {

int32_t Clamped(size_t value) {
  return static_cast<int32_t>(std::min<size_t>(value, INT32_MAX));
}

// What one worker reuses from picture to picture: the decoder's image
// (its pixel block) and the scaled copy a piece handed back.
struct TWorkerStores {
  TFPMemoryImage Source{0, 0};
  std::unique_ptr<TFPMemoryImage> Spare;
  std::vector<std::string> Warnings;
};

// Loads and scales one existing file into `stores`; the copy is returned.
std::unique_ptr<TFPMemoryImage> ReadOne(const std::string& name,
                                        const TImageHandlersManager& registry, int32_t size,
                                        TWorkerStores& stores) {
  stores.Warnings.clear();
  return LoadScaledSource(name, registry, stores.Source, std::move(stores.Spare), size,
                          &stores.Warnings);
}

}  // namespace

TRunDriver::TRunDriver(TPaletteRunHost& host, const TImageHandlersManager& registry,
                       const TRunSettings& settings)
    : FHost(host), FRegistry(registry), FSettings(settings) {
  if (settings.ScaledSize < 1)
    throw std::range_error("Invalid scaled size " + std::to_string(settings.ScaledSize));
}

void TRunDriver::Status(const std::string& text) {
  FHost.SetStatusText(text);
  FHost.ProcessEvents();
  FHost.ProcessEvents();
}

void TRunDriver::ShowReading(size_t index, size_t count) {
  FHost.SetProgressPosition(Clamped(index));
  Status(ReadingSourceStatus(Clamped(index + 1), Clamped(count)));
}

std::unique_ptr<TRunPiece> TRunDriver::ReadSources(
    const std::function<std::unique_ptr<TRunPiece>()>& newPiece) {
  FFailedSource.clear();
  // A copy: choosing files while events are processed during the run must
  // neither shorten the list under us nor mix two selections.
  const std::vector<std::string> files = FHost.ChosenFiles();
  FHost.SetProgressPosition(0);
  FHost.SetProgressMax(Clamped(files.size()));
  const size_t pieces = std::min<size_t>(static_cast<size_t>(std::max(FSettings.Threads, 1)),
                                         files.size());
  if (pieces <= 1) return ReadInOrder(files, newPiece);
  return ReadInPieces(files, pieces, newPiece);
}

std::unique_ptr<TRunPiece> TRunDriver::ReadInOrder(
    const std::vector<std::string>& files,
    const std::function<std::unique_ptr<TRunPiece>()>& newPiece) {
  const bool keepGoing = FHost.KeepGoing();
  std::unique_ptr<TRunPiece> piece = newPiece();
  TWorkerStores stores;
  for (size_t i = 0; i < files.size(); ++i) {
    ShowReading(i, files.size());
    const std::string& name = files[i];
    if (!RegularFileExists(name)) continue;
    FFailedSource = name;
    std::unique_ptr<TFPMemoryImage> copy;
    try {
      copy = ReadOne(name, FRegistry, FSettings.ScaledSize, stores);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      if (!keepGoing) throw;
      FFailedSource.clear();
      FHost.SourceSkipped(name, e.what());
      continue;
    }
    FFailedSource.clear();
    for (const std::string& warning : stores.Warnings) FHost.SourceWarning(name, warning);
    stores.Spare = piece->Add(std::move(copy));
  }
  return piece;
}

std::unique_ptr<TRunPiece> TRunDriver::ReadInPieces(
    const std::vector<std::string>& files, size_t pieceCount,
    const std::function<std::unique_ptr<TRunPiece>()>& newPiece) {
  const bool keepGoing = FHost.KeepGoing();
  const size_t fileCount = files.size();
  // Contiguous pieces, one per thread, appended in list order (the order
  // the octree needs). A failure stops every piece after it, since nothing
  // after the first failing file counts.
  struct TShard {
    size_t First = 0;
    size_t Last = 0;  // one past
    std::unique_ptr<TRunPiece> Piece;
    std::exception_ptr Error;
    // What the host hears once the pieces are joined, in file order.
    std::vector<std::pair<size_t, std::string>> Skipped;
    std::vector<std::pair<size_t, std::string>> Warnings;
  };
  std::vector<TShard> shards(pieceCount);
  for (size_t s = 0; s < pieceCount; ++s) {
    shards[s].First = fileCount * s / pieceCount;
    shards[s].Last = fileCount * (s + 1) / pieceCount;
  }
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::atomic<size_t> firstFailure{kNone};
  // Set when this thread leaves early (a host callback raised): the
  // workers stop at their next picture.
  std::atomic<bool> abandoned{false};
  std::mutex mutex;
  std::condition_variable changed;
  size_t done = 0;
  size_t running = pieceCount;

  const auto fail = [&](TShard& shard, size_t index) {
    shard.Error = std::current_exception();
    size_t seen = firstFailure.load();
    while (index < seen && !firstFailure.compare_exchange_weak(seen, index)) {
    }
  };
  const auto work = [&](TShard& shard) {
    size_t i = shard.First;
    try {
      shard.Piece = newPiece();
      TWorkerStores stores;
      for (; i < shard.Last; ++i) {
        if (firstFailure.load() < i || abandoned.load()) break;
        if (RegularFileExists(files[i])) {
          std::unique_ptr<TFPMemoryImage> copy;
          try {
            copy = ReadOne(files[i], FRegistry, FSettings.ScaledSize, stores);
          } catch (const std::bad_alloc&) {
            throw;
          } catch (const std::exception& e) {
            if (!keepGoing) throw;
            shard.Skipped.emplace_back(i, e.what());
          }
          if (copy) {
            for (std::string& warning : stores.Warnings) shard.Warnings.emplace_back(i, std::move(warning));
            stores.Spare = shard.Piece->Add(std::move(copy));
          }
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        changed.notify_one();
      }
    } catch (...) {
      // The piece fails at the file it was reading (at its first file
      // when making the piece itself failed).
      fail(shard, std::min(i, shard.Last - 1));
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    changed.notify_one();
  };

  {
    std::vector<std::thread> workers;
    // The threads are stopped and joined whatever happens on this one.
    struct TJoin {
      std::vector<std::thread>& Threads;
      std::atomic<bool>& Abandoned;
      ~TJoin() {
        Abandoned = true;
        for (std::thread& t : Threads)
          if (t.joinable()) t.join();
      }
    } join{workers, abandoned};
    for (TShard& shard : shards) workers.emplace_back(work, std::ref(shard));
    std::unique_lock<std::mutex> lock(mutex);
    size_t shownDone = kNone;
    // The last state is always shown, however fast the workers were.
    for (;;) {
      if (done != shownDone) {
        shownDone = done;
        lock.unlock();
        ShowReading(std::min(shownDone, fileCount - 1), fileCount);
        lock.lock();
        continue;
      }
      if (running == 0) break;
      changed.wait(lock, [&] { return running == 0 || done != shownDone; });
    }
  }

  // Reports in file order: within a piece in order, and the pieces in
  // order; nothing after the first failure.
  const size_t failed = firstFailure.load();
  for (const TShard& shard : shards) {
    size_t skipped = 0;
    const auto skipUpTo = [&](size_t index) {
      while (skipped < shard.Skipped.size() && shard.Skipped[skipped].first < index) {
        FHost.SourceSkipped(files[shard.Skipped[skipped].first], shard.Skipped[skipped].second);
        ++skipped;
      }
    };
    for (const auto& [index, warning] : shard.Warnings) {
      if (failed != kNone && index > failed) break;
      skipUpTo(index);
      FHost.SourceWarning(files[index], warning);
    }
    skipUpTo(failed == kNone ? fileCount : failed + 1);
  }
  if (failed != kNone) {
    FFailedSource = files[failed];
    for (TShard& shard : shards)
      if (shard.First <= failed && failed < shard.Last && shard.Error)
        std::rethrow_exception(shard.Error);
  }
  std::unique_ptr<TRunPiece> all = std::move(shards[0].Piece);
  for (size_t s = 1; s < pieceCount; ++s) {
    all->Append(*shards[s].Piece);
    shards[s].Piece.reset();
  }
  return all;
}
