// HeapHighWater: the most heap bytes a stretch of a test held at once above what was held
// when it began, counted by the address sanitizer's allocator hooks. Counts every thread's
// allocations; only builds with the address sanitizer can count (available() is false
// elsewhere, and a test then skips).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t),
    void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace orvanel::knowledge::testing {

class HeapHighWater final {
 public:
  static bool available() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
  }

  // Starts a stretch: what is held now is its floor.
  HeapHighWater() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    (void)installed;
#endif
    floor_ = held().load();
    peak().store(floor_);
  }

  // The most bytes held at once since the stretch began, less its floor.
  std::int64_t bytes() const { return peak().load() - floor_; }

 private:
  static std::atomic<std::int64_t>& held() {
    static std::atomic<std::int64_t> bytes{0};
    return bytes;
  }
  static std::atomic<std::int64_t>& peak() {
    static std::atomic<std::int64_t> bytes{0};
    return bytes;
  }
#if defined(__SANITIZE_ADDRESS__)
  static void onMalloc(const volatile void*, std::size_t size) {
    const std::int64_t now = held().fetch_add(static_cast<std::int64_t>(size)) +
                             static_cast<std::int64_t>(size);
    std::int64_t seen = peak().load();
    while (now > seen && !peak().compare_exchange_weak(seen, now)) {
    }
  }
  static void onFree(const volatile void* p) {
    held().fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
  }
#endif

  std::int64_t floor_ = 0;
};

}  // namespace orvanel::knowledge::testing
