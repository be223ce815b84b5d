/*
 * Puts a block buffer between small reads and writes and the inner file services. A successful
 * open attaches a cache to the handle, the first transfer gives it memory, and close writes out
 * what it holds and drops it. The table of caches is indexed by handle, and an empty slot sends
 * the calls straight to the inner services. Each cache serves one direction only.
 */
#include "platform/caching_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace morvalin {

namespace {

// Handles above this are passed straight through.
constexpr Handle highest_cached_handle = 4095;
// Blocks start on a page: the host copies into and out of a buffer that is
// not aligned far more slowly (seen: +70% system time for the same reads).
constexpr std::size_t page_alignment = 4096;

struct FreeCache {
  void operator()(char* bytes) const {
    ::operator delete (bytes, std::align_val_t{page_alignment});
  }
};

}  // namespace

struct CachingFiles::Cache {
  explicit Cache(OpenAccess how) : access(how) {}

  OpenAccess access;
  std::unique_ptr<char, FreeCache> bytes;  // made at the first transfer
  // Reading: the bytes read ahead and not yet delivered, [start, end).
  // Writing: the bytes held, [0, end).
  std::size_t start = 0;
  std::size_t end = 0;
  // Writing: a write-behind failed with this outcome, or fell short.
  std::optional<Outcome> failure;
  // The inner services took fewer bytes than given without reporting an error. Like failure, the
  // mark is never cleared, so it lasts as long as the cache does.
  bool full = false;
};

CachingFiles::CachingFiles(FileServices& inner, std::size_t cache_size)
    : inner_(inner), cache_size_(cache_size) {}

CachingFiles::~CachingFiles() {
  write_behind_all();
}

// The outcomes are dropped here, so a caller who needs them must close the handle first.
void CachingFiles::write_behind_all() {
  for (std::size_t handle = 0; handle < caches_.size(); ++handle) {
    if (caches_[handle] && caches_[handle]->access == OpenAccess::write) {
      write_behind(static_cast<Handle>(handle), *caches_[handle]);
    }
  }
}

Outcome CachingFiles::open(std::string_view path, OpenAccess access, Handle& handle) {
  const Outcome outcome = passed_on([&] { return inner_.open(path, access, handle); });
  if (outcome != Outcome::ok || handle < 0 || handle > highest_cached_handle) {
    return outcome;
  }
  bool device = true;
  // A failed query only costs the cache: the file is open, so the outcome of the open still
  // stands.
  if (passed_on([&] { return inner_.is_character_device(handle, device); }) != Outcome::ok ||
      device) {
    return outcome;
  }
  const auto index = static_cast<std::size_t>(handle);
  try {
    if (caches_.size() <= index) {
      caches_.resize(index + 1);
    }
    caches_[index] = std::make_unique<Cache>(access);
  } catch (const std::bad_alloc&) {
    // No memory for the cache: the handle's calls go straight through.
  }
  return outcome;
}

CachingFiles::Cache* CachingFiles::cache_of(Handle handle, OpenAccess access) {
  const auto index = static_cast<std::size_t>(handle);
  // A handle opened for the other direction also gets null, so the inner services answer such a
  // call themselves.
  if (handle < 0 || index >= caches_.size() || !caches_[index] ||
      caches_[index]->access != access) {
    return nullptr;
  }
  Cache& cache = *caches_[index];
  if (!cache.bytes) {
    // Aligned new of the language itself: the C library's aligned_alloc is
    // not on every host (Windows's has none).
    cache.bytes.reset(static_cast<char*>(
        ::operator new (cache_size_, std::align_val_t{page_alignment}, std::nothrow)));
    if (!cache.bytes) {
      // Nothing is lost, as no bytes are held before the first transfer; later calls find the slot
      // empty.
      caches_[index].reset();  // no memory for the cache: none
      return nullptr;
    }
  }
  return &cache;
}

Outcome CachingFiles::read(Handle handle, char* buffer, std::size_t size, std::size_t& count) {
  Cache* cache = cache_of(handle, OpenAccess::read);
  if (cache == nullptr) {
    return passed_on([&] { return inner_.read(handle, buffer, size, count); });
  }
  if (cache->start == cache->end) {
    // A large request skips the extra copy, but only once no read-ahead bytes are waiting, or it
    // would jump over them.
    if (size >= cache_size_) {
      return passed_on([&] { return inner_.read(handle, buffer, size, count); });
    }
    std::size_t got = 0;
    const Outcome outcome =
        passed_on([&] { return inner_.read(handle, cache->bytes.get(), cache_size_, got); });
    if (outcome != Outcome::ok) {
      count = 0;
      return outcome;
    }
    cache->start = 0;
    cache->end = got;
  }
  // One block at most serves a call: with 10 bytes left, a request for 100 gets 10 and the next
  // read refills. When the refill brought nothing, count is 0.
  count = std::min(size, cache->end - cache->start);
  std::memcpy(buffer, cache->bytes.get() + cache->start, count);
  cache->start += count;
  return Outcome::ok;
}

Outcome CachingFiles::write_behind(Handle handle, Cache& cache) {
  const std::size_t held = cache.end;
  // Emptied before the write, so that no failure can leave bytes to be sent a second time.
  cache.end = 0;
  if (held == 0 || cache.failure || cache.full) {
    return Outcome::ok;
  }
  std::size_t written = 0;
  const Outcome outcome =
      passed_on([&] { return inner_.write(handle, cache.bytes.get(), held, written); });
  if (outcome != Outcome::ok) {
    cache.failure = outcome;
  } else if (written < held) {
    cache.full = true;
  }
  return outcome;
}

Outcome CachingFiles::write(Handle handle, const char* data, std::size_t size, std::size_t& count) {
  Cache* cache = cache_of(handle, OpenAccess::write);
  if (cache == nullptr) {
    return passed_on([&] { return inner_.write(handle, data, size, count); });
  }
  count = 0;
  // With a block of 100, 90 bytes held and 20 coming, the 90 go out first and the 20 are then
  // held. This also empties the cache before an oversized write, which keeps the bytes in order.
  if (cache->end + size > cache_size_) {
    write_behind(handle, *cache);
  }
  if (cache->failure) {
    return *cache->failure;
  }
  if (cache->full) {
    return Outcome::ok;
  }
  if (size > cache_size_) {
    const Outcome outcome = passed_on([&] { return inner_.write(handle, data, size, count); });
    if (outcome != Outcome::ok) {
      cache->failure = outcome;
    } else if (count < size) {
      cache->full = true;
    }
    return outcome;
  }
  std::memcpy(cache->bytes.get() + cache->end, data, size);
  cache->end += size;
  count = size;
  return Outcome::ok;
}

Outcome CachingFiles::truncate(Handle handle) {
  const auto index = static_cast<std::size_t>(handle);
  if (handle >= 0 && index < caches_.size() && caches_[index]) {
    caches_[index]->start = 0;
    caches_[index]->end = 0;
  }
  return passed_on([&] { return inner_.truncate(handle); });
}

Outcome CachingFiles::close(Handle handle) {
  Outcome written = Outcome::ok;
  const auto index = static_cast<std::size_t>(handle);
  if (handle >= 0 && index < caches_.size() && caches_[index]) {
    Cache& cache = *caches_[index];
    if (cache.access == OpenAccess::write && cache.end > 0 && !cache.failure && !cache.full) {
      written = write_behind(handle, cache);
      // A short write-behind returns ok and only sets full, so the mark has to be looked at to
      // report the lost bytes.
      if (written == Outcome::ok && cache.full) {
        written = Outcome::disk_full;
      }
    }
    caches_[index].reset();
  }
  const Outcome closed = passed_on([&] { return inner_.close(handle); });
  // The handle is closed even after a failed write-behind, whose outcome then takes precedence.
  return written != Outcome::ok ? written : closed;
}

}  // namespace morvalin
