// The streamed palette run over files, its threaded form over contiguous
// pieces of the file list, and the merge of partial result files. The host
// is only ever called from the calling thread.
#include "app/collectionrun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "image/fpimage.h"
#include "imagefiles/fpimgformats.h"

namespace {

// Names only the first setting that differs, tested in the order method, colour space, colour
// count, side. The last return makes no test of its own, so call this only for settings already
// found unequal.
std::string SettingsDifference(const TCollectionSettings& a, const TCollectionSettings& b) {
  if (a.Method != b.Method) return "made with " + MethodName(a.Method) + ", not " + MethodName(b.Method);
  if (a.ColorSpace != b.ColorSpace)
    return "counted in " + ColorSpaceName(a.ColorSpace) + ", not " + ColorSpaceName(b.ColorSpace);
  if (a.ColorCount != b.ColorCount)
    return "made for " + std::to_string(a.ColorCount) + " colours, not " +
           std::to_string(b.ColorCount);
  return "scaled to " + std::to_string(a.ScaledSize) + " x " + std::to_string(a.ScaledSize) +
         ", not " + std::to_string(b.ScaledSize) + " x " + std::to_string(b.ScaledSize);
}

}  // namespace

std::string ReadingPartialStatus(int32_t number, int32_t count) {
  return "Reading partial result " + std::to_string(number) + "/" + std::to_string(count) + "...";
}

// The run keeps references to the host and the registry, so both must outlive it.
TCollectionRun::TCollectionRun(TPaletteRunHost& host) : TCollectionRun(host, FormatRegistry()) {}

void TCollectionRun::SetScaledSize(int32_t value) {
  // Checked before the assignment, so a rejected value leaves the earlier side in force.
  if (value < 1) throw std::range_error("Invalid scaled size " + std::to_string(value));
  FScaledSize = value;
}

TCollectionSettings TCollectionRun::Settings() const {
  return TCollectionSettings{FHost.QuantizeMethod(), FHost.ColorSpaceMode(), FColorCount,
                             FScaledSize};
}

void TCollectionRun::Status(const std::string& text) {
  FHost.SetStatusText(text);
  FHost.ProcessEvents();
  FHost.ProcessEvents();
}

TCollectionFold TCollectionRun::Fold(int32_t threads) {
  try {
    // A thread count below 1 is taken as 1.
    return FoldFiles(FHost.ChosenFiles(), std::max(threads, 1));
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(SRunOutOfMemory);
  }
}

bool TCollectionRun::Execute(TPaletteResult& result, int32_t threads) {
  const TQuantizeMethod method = FHost.QuantizeMethod();
  // Tested before any file is read, so an unsupported method leaves the result, the progress and
  // the failed source as they were.
  if (method != qmMedianCut && method != qmOctree) return false;
  TCollectionFold fold = Fold(threads);
  // Finishing runs outside Fold, whose own handler no longer applies, so running out of memory is
  // translated here again.
  try {
    FHost.SetProgressPosition(0);
    result = fold.Finish([this](const std::string& text) { Status(text); });
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(SRunOutOfMemory);
  }
  return true;
}

TCollectionFold TCollectionRun::MergePartials(const std::vector<std::string>& names) {
  try {
    const auto count = static_cast<int32_t>(names.size());
    FHost.SetProgressPosition(0);
    FHost.SetProgressMax(count);
    // Empty until the first file is read, because the settings of the total come from that file
    // and not from the host.
    std::optional<TCollectionFold> total;
    for (int32_t i = 0; i < count; ++i) {
      const std::string& name = names[static_cast<size_t>(i)];
      FHost.SetProgressPosition(i);
      Status(ReadingPartialStatus(i + 1, count));
      TCollectionFold part = ReadPartialFile(name);
      if (!total) {
        total.emplace(std::move(part));
        continue;
      }
      // Compared before the merge so the message can name both files. If a was made for 256
      // colours and b for 16, it reads "b: made for 16 colours, not 256 as a".
      if (!(part.Settings() == total->Settings()))
        throw TPartialError(name + ": " + SettingsDifference(part.Settings(), total->Settings()) +
                            " as " + names.front());
      // The overflow error does not know which file was being added, so the name is put in front
      // here.
      try {
        total->Merge(part);
      } catch (const std::overflow_error& e) {
        throw TPartialError(name + ": " + e.what());
      }
    }
    // Reached only with an empty name list: the first file read sets the total, even if it holds
    // no picture.
    if (!total) throw FPQuantizerException("No source image to process.");
    return std::move(*total);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(SRunOutOfMemory);
  }
}

TCollectionSettings TCollectionRun::Merge(const std::vector<std::string>& names,
                                          TPaletteResult& result) {
  TCollectionFold total = MergePartials(names);
  try {
    FHost.SetProgressPosition(0);
    // Copied out before finishing, so the returned settings do not depend on what Finish does to
    // the fold.
    const TCollectionSettings settings = total.Settings();
    result = total.Finish([this](const std::string& text) { Status(text); });
    return settings;
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(SRunOutOfMemory);
  }
}

TCollectionFold TCollectionRun::FoldFiles(const std::vector<std::string>& files, int32_t threads) {
  // A name left by an earlier run must not show up as this run's failure.
  FFailedSource.clear();
  const TCollectionSettings settings = Settings();
  const size_t fileCount = files.size();
  // Turns a zero-based index into the one-based text: i = 0 of 5 files gives 1 and 5. Both numbers
  // are capped to fit int32_t.
  const auto shown = [fileCount](size_t i) {
    return ReadingSourceStatus(static_cast<int32_t>(std::min<size_t>(i + 1, INT32_MAX)),
                               static_cast<int32_t>(std::min<size_t>(fileCount, INT32_MAX)));
  };
  FHost.SetProgressPosition(0);
  FHost.SetProgressMax(static_cast<int32_t>(std::min<size_t>(fileCount, INT32_MAX)));
  // Asked once, here, because the workers need the answer but must not call the host.
  const bool keepGoing = FHost.KeepGoing();

  // With no more pieces than files, no piece is empty. An empty list gives 0 and takes the
  // single-threaded path, which returns a fold without pictures.
  const size_t shardCount = std::min<size_t>(static_cast<size_t>(threads), fileCount);
  if (shardCount <= 1) {
    TCollectionFold fold(settings);
    // One source image for the whole run: its pixel block is reused.
    TFPMemoryImage source(0, 0);
    std::vector<std::string> warnings;
    for (size_t i = 0; i < fileCount; ++i) {
      FHost.SetProgressPosition(static_cast<int32_t>(i));
      Status(shown(i));
      const std::string& name = files[i];
      if (!RegularFileExists(name)) continue;
      // Set before loading so that an exception leaving this method finds the name in place; it is
      // cleared once the file is loaded or skipped.
      FFailedSource = name;
      warnings.clear();
      std::unique_ptr<TFPMemoryImage> copy;
      try {
        copy = LoadScaledSource(name, FRegistry, source, settings.ScaledSize, &warnings);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        if (!keepGoing) throw;
        FFailedSource.clear();
        FHost.SourceSkipped(name, e.what());
        continue;
      }
      FFailedSource.clear();
      for (const std::string& warning : warnings) FHost.SourceWarning(name, warning);
      fold.AddPicture(*copy);
    }
    return fold;
  }

  // Contiguous pieces, one per thread; the folds are merged in list order,
  // which is the order the octree needs. A failure stops every piece after
  // it, since nothing after the first failing file counts.
  struct TShard {
    size_t First = 0;
    size_t Last = 0;  // one past
    // Built by the worker itself, so a failed allocation is caught there and becomes the piece's
    // error.
    std::optional<TCollectionFold> Fold;
    std::exception_ptr Error;
    // What the host hears once the pieces are joined, in file order.
    std::vector<std::pair<size_t, std::string>> Skipped;
    std::vector<std::pair<size_t, std::string>> Warnings;
  };
  std::vector<TShard> shards(shardCount);
  for (size_t s = 0; s < shardCount; ++s) {
    // For 10 files and 4 pieces the bounds are 0, 2, 5, 7, 10. Each Last equals the next First, so
    // no file is missed or read twice.
    shards[s].First = fileCount * s / shardCount;
    shards[s].Last = fileCount * (s + 1) / shardCount;
  }
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  // The lowest failing index so far. kNone is larger than any index, so the workers' comparison
  // needs no special case for "no failure".
  std::atomic<size_t> firstFailure{kNone};
  std::mutex mutex;
  std::condition_variable changed;
  // done and running are guarded by the mutex. done counts files finished across all pieces, not a
  // position in the list.
  size_t done = 0;
  size_t running = shardCount;

  const auto work = [&](TShard& shard) {
    try {
      shard.Fold.emplace(settings);
      TFPMemoryImage source(0, 0);
      std::vector<std::string> warnings;
      for (size_t i = shard.First; i < shard.Last; ++i) {
        // Only files after the failure are given up. If file 7 fails, a piece at file 3 carries
        // on, since it may still find an earlier failure.
        if (firstFailure.load() < i) break;
        try {
          if (RegularFileExists(files[i])) {
            warnings.clear();
            std::unique_ptr<TFPMemoryImage> copy;
            try {
              copy = LoadScaledSource(files[i], FRegistry, source, settings.ScaledSize,
                                      &warnings);
            } catch (const std::bad_alloc&) {
              throw;
            } catch (const std::exception& e) {
              if (!keepGoing) throw;
              shard.Skipped.emplace_back(i, e.what());
            }
            // No copy means the load failed and was noted as skipped; its warnings are dropped, as
            // in the single-threaded path.
            if (copy) {
              for (std::string& warning : warnings) shard.Warnings.emplace_back(i, std::move(warning));
              shard.Fold->AddPicture(*copy);
            }
          }
        } catch (...) {
          // An exception leaving a thread function would end the program, so it is kept for the
          // calling thread to rethrow.
          shard.Error = std::current_exception();
          size_t seen = firstFailure.load();
          // Lowers the shared index, never raises it. With i = 5 and seen = 9, if another worker
          // stores 3 first, the exchange fails, seen becomes 3 and the loop ends.
          while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
          }
          break;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        changed.notify_one();
      }
    } catch (...) {
      // Only the fold's own allocation gets here: the piece fails at its
      // first file.
      shard.Error = std::current_exception();
      size_t seen = firstFailure.load();
      while (shard.First < seen && !firstFailure.compare_exchange_weak(seen, shard.First)) {
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Reached after success, failure and early stop alike; the calling thread waits for this count
    // to reach 0.
    --running;
    changed.notify_one();
  };

  std::vector<std::thread> workers;
  {
    // The threads are joined whatever happens on this one.
    struct TJoin {
      std::vector<std::thread>& Threads;
      // Runs before the vector and the shared locals are destroyed, also when the host or a thread
      // start throws. Destroying a joinable std::thread would terminate the program.
      ~TJoin() {
        for (std::thread& t : Threads)
          if (t.joinable()) t.join();
      }
    } join{workers};
    for (TShard& shard : shards) workers.emplace_back(work, std::ref(shard));
    // Declared after the joiner, so it is released first on an exception; otherwise the join could
    // wait for workers blocked on this mutex.
    std::unique_lock<std::mutex> lock(mutex);
    size_t shownDone = kNone;
    while (running > 0) {
      if (done != shownDone) {
        shownDone = done;
        // The host may take its time over events, so the workers are not held up meanwhile.
        lock.unlock();
        // Once all 4 of 4 files are done, the position stays at 3 and the text at 4/4.
        const size_t position = std::min(shownDone, fileCount - 1);
        FHost.SetProgressPosition(static_cast<int32_t>(std::min<size_t>(position, INT32_MAX)));
        Status(shown(position));
        lock.lock();
      }
      // Notifications sent while the lock was open are not lost, because the condition is tested
      // before sleeping. Several finished files may share one update.
      changed.wait(lock, [&] { return running == 0 || done != shownDone; });
    }
  }

  // Reports in file order: within a piece in order, and the pieces in order.
  const size_t failed = firstFailure.load();
  for (const TShard& shard : shards) {
    size_t skipped = 0;
    for (const auto& [index, warning] : shard.Warnings) {
      // A later piece may have gone past the failing file before it failed; a single-threaded run
      // would not have reached those files, so their reports are dropped.
      if (failed != kNone && index > failed) break;
      // Merges two lists sorted by index. Skipped 2 and 6 with warnings 3, 3 and 7 are reported as
      // 2, 3, 3, 6, 7. No file is in both lists.
      while (skipped < shard.Skipped.size() && shard.Skipped[skipped].first < index) {
        FHost.SourceSkipped(files[shard.Skipped[skipped].first], shard.Skipped[skipped].second);
        ++skipped;
      }
      FHost.SourceWarning(files[index], warning);
    }
    for (; skipped < shard.Skipped.size(); ++skipped) {
      if (failed != kNone && shard.Skipped[skipped].first > failed) break;
      FHost.SourceSkipped(files[shard.Skipped[skipped].first], shard.Skipped[skipped].second);
    }
  }
  if (failed != kNone) {
    FFailedSource = files[failed];
    // Several pieces may hold an error; the one whose range contains the lowest failing index is
    // raised.
    for (TShard& shard : shards)
      if (shard.First <= failed && failed < shard.Last && shard.Error)
        std::rethrow_exception(shard.Error);
  }
  // Without a failure every piece has built its fold. Each is freed as soon as it is merged, so
  // memory falls along the way.
  TCollectionFold fold = std::move(*shards[0].Fold);
  shards[0].Fold.reset();
  for (size_t s = 1; s < shardCount; ++s) {
    fold.Merge(*shards[s].Fold);
    shards[s].Fold.reset();
  }
  return fold;
}
