// The replay program of a harness in the normal test build: feeds every file of the
// corpus folders (or single files) named on the command line to the harness, in name
// order, so that every input once found keeps being checked; then a short mutation pass:
// a fixed number of inputs made from the corpus by a mutator with a fixed seed, the same
// inputs on every run. Each mutated input is written to a file of the scratch folder
// (TMPDIR) before it is fed, so that a failed check or sanitizer report names the file
// that reproduces it (give that file to this program); leaks are looked for after every
// batch, which is then named. A failure ends the process with a nonzero status.
//   fuzz_replay_NAME [--mutations COUNT] [--seed SEED] CORPUS_FOLDER_OR_FILE...
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/input_mutator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// The sanitizers' hooks, present only in a sanitized build.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

constexpr std::uint64_t kDefaultSeed = 20261216;
constexpr std::uint64_t kDefaultMutations = 300;
// Inputs fed between two leak checks.
constexpr std::uint64_t kLeakBatch = 100;
// The most bytes a mutated input may have, whatever the corpus holds.
constexpr std::size_t kLargestMutation = 1 << 20;

// What the failure handlers print: set before each mutated input is fed, read only by them.
char failureNote[4096] = "";

void printFailureNote() {
  if (failureNote[0] == '\0') return;
  const ssize_t ignored = write(STDERR_FILENO, failureNote, std::strlen(failureNote));
  (void)ignored;
}

void onAbort(int signal) {
  printFailureNote();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void feed(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool number(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *text != '\0' && *end == '\0';
}

// Removes the files of one batch of mutated inputs.
void removeAll(std::vector<std::filesystem::path>& files) {
  std::error_code ignored;
  for (const std::filesystem::path& file : files) std::filesystem::remove(file, ignored);
  files.clear();
}

// Feeds `count` inputs of the mutator seeded with `seed` from `corpus`; false (with the
// batch named) when a leak check finds a leak. `program` is how this program was called.
bool mutationPass(const std::string& program, const std::vector<std::string>& corpus,
                  std::uint64_t seed, std::uint64_t count) {
  std::size_t largest = 0;
  for (const std::string& input : corpus) largest = std::max(largest, input.size());
  orvanel::fuzz::InputMutator mutator(
      seed, corpus, std::min(kLargestMutation, std::max<std::size_t>(4096, 2 * largest)));
  std::error_code error;
  const std::filesystem::path scratch = std::filesystem::temp_directory_path(error);
  const std::string name = std::filesystem::path(program).filename().string();
  std::string folder =
      (error ? std::filesystem::path("/tmp") : scratch).string() + "/" + name + "-mutations-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "cannot make the folder %s of the mutated inputs\n", folder.c_str());
    return false;
  }
  std::fprintf(stderr,
               "mutating %llu inputs with seed %llu; each is written to %s before it is fed\n",
               static_cast<unsigned long long>(count), static_cast<unsigned long long>(seed),
               folder.c_str());
  std::vector<std::filesystem::path> batch;
  for (std::uint64_t index = 0; index < count; ++index) {
    const std::string input = mutator.next();
    const std::filesystem::path file = folder + "/mutation-" + std::to_string(index);
    std::ofstream(file, std::ios::binary) << input;
    batch.push_back(file);
    std::snprintf(failureNote, sizeof failureNote,
                  "the failing input: %s (mutation %llu of %llu, seed %llu); replay it with: %s "
                  "--mutations 0 %s\n",
                  file.c_str(), static_cast<unsigned long long>(index),
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(seed),
                  program.c_str(), file.c_str());
    feed(input);
    failureNote[0] = '\0';
    if (batch.size() == kLeakBatch || index + 1 == count) {
      if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
        std::fprintf(stderr,
                     "a leak among mutations %llu to %llu (seed %llu); replay them with: %s "
                     "--mutations 0 %s\n",
                     static_cast<unsigned long long>(index + 1 - batch.size()),
                     static_cast<unsigned long long>(index), static_cast<unsigned long long>(seed),
                     program.c_str(), folder.c_str());
        return false;
      }
      removeAll(batch);
    }
  }
  std::filesystem::remove_all(folder, error);
  std::fprintf(stderr, "fed %llu mutated inputs (seed %llu)\n",
               static_cast<unsigned long long>(count), static_cast<unsigned long long>(seed));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = kDefaultSeed;
  std::uint64_t mutations = kDefaultMutations;
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--mutations" || argument == "--seed") && i + 1 < argc) {
      if (!number(argv[++i], argument == "--seed" ? seed : mutations)) {
        std::fprintf(stderr, "%s: not a number: %s\n", argument.c_str(), argv[i]);
        return 2;
      }
      continue;
    }
    std::error_code error;
    if (std::filesystem::is_regular_file(argument, error)) {
      inputs.push_back(argument);
      continue;
    }
    for (std::filesystem::directory_iterator it(argument, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file()) inputs.push_back(it->path());
    }
    if (error) {
      std::fprintf(stderr, "%s: %s\n", argument.c_str(), error.message().c_str());
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: %s [--mutations COUNT] [--seed SEED] CORPUS_FOLDER_OR_FILE...\n",
                 argv[0]);
    return 2;
  }
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(printFailureNote);
  ::signal(SIGABRT, onAbort);

  std::sort(inputs.begin(), inputs.end());
  std::vector<std::string> corpus;
  for (const std::filesystem::path& input : inputs) {
    corpus.push_back(contentOf(input));
    std::fprintf(stderr, "replay %s (%zu bytes)\n", input.c_str(), corpus.back().size());
    feed(corpus.back());
  }
  std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
  return mutationPass(argv[0], corpus, seed, mutations) ? 0 : 1;
}
