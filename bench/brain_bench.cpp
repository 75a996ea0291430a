// Cerebrine's heavy steps, judged by the figures they print:
//  - scanning and resolving a generated vault of 10,000 notes and about
//    70,000 links, against ripgrep extracting the same wikilinks in the same
//    run (target: at most 1.5 times ripgrep's time);
//  - the layout of 5,000 nodes and 10,000 links to rest (target: under 2 s);
//  - one note of 16 MB in one paragraph full of wikilinks (target: under
//    2 s), and one line of 50 MB of "[[" (memory: far below a GB);
//  - the first picture (graph, layout and document) of a 20,000-note vault
//    with and without its kept layout (targets: within 1 s with it, within
//    3 s from scratch), wall and CPU time.
// It also shows what md4c costs inside the note parser, the measure behind
// choosing it over a hand-written block parser.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <md4c.h>

#include "brain/graph/graph.hpp"
#include "brain/graph/graph_json.hpp"
#include "brain/graph/layout.hpp"
#include "brain/graph/vault_graph.hpp"
#include "brain/vault/links.hpp"
#include "brain/vault/scanner.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 10'000;
constexpr int kBigVaultNotes = 20'000;
constexpr int kFolders = 40;
constexpr int kRuns = 7;

std::string note_name(int i) {
  return "Note " + std::to_string(i);
}
std::string note_folder(int i) {
  return "Topic " + std::to_string(i % kFolders);
}

// Notes of about 1.5 KB: prose, headings, a list, every link form, a code
// block now and then, tags; seven links each on average.
std::size_t make_vault(const fs::path& root, int notes = kNotes) {
  std::mt19937 random(20261213);
  std::size_t links = 0;
  for (int f = 0; f < kFolders; ++f) fs::create_directories(root / ("Topic " + std::to_string(f)));
  fs::create_directories(root / "attachments");
  for (int a = 0; a < 200; ++a) {
    std::ofstream(root / "attachments" / ("figure " + std::to_string(a) + ".png")) << "png";
  }
  const char* prose =
      "The lecture went through the main argument again, with the examples from the reading and "
      "a few questions for the seminar. Some of it needs another look before the exam. ";
  for (int i = 0; i < notes; ++i) {
    std::string text = "---\ntags: [course, week-" + std::to_string(i % 12) + "]\n---\n";
    text += "# " + note_name(i) + "\n\n";
    const int count = 3 + static_cast<int>(random() % 9);  // 3..11, mean 7
    for (int l = 0; l < count; ++l) {
      const int target = static_cast<int>(random() % (notes + notes / 20));  // some ghosts
      text += prose;
      switch (l % 6) {
        case 0:
          text += "[[" + note_name(target) + "]]";
          break;
        case 1:
          text += "[[" + note_name(target) + "|see here]]";
          break;
        case 2:
          text += "[[" + note_folder(target) + "/" + note_name(target) + "#Details]]";
          break;
        case 3:
          text += "![[figure " + std::to_string(target % 200) + ".png]]";
          break;
        case 4:
          text += "[[" + note_name(target) + "#^block1]]";
          break;
        case 5:
          text += "[[" + note_name(target) + "]] #topic/" + std::to_string(target % 30);
          break;
      }
      text += l % 3 == 2 ? "\n\n- a point\n- another point\n\n" : "\n\n";
      ++links;
    }
    if (i % 10 == 0) text += "```\nint main() { return 0; }\n```\n";
    std::ofstream(root / note_folder(i) / (note_name(i) + ".md"), std::ios::binary) << text;
  }
  return links;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double time_median(const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    work();
    times.push_back(seconds_since(start));
  }
  return median_of(times);
}

// ripgrep's output is read through a pipe, as a script would: ripgrep may
// stop early when its output is /dev/null.
std::size_t run_ripgrep(const fs::path& root) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string dir = root.string();
  char rg[] = "rg", only[] = "-o", pattern[] = R"(\[\[[^\]]+\]\])";
  char* argv[] = {rg, only, pattern, dir.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "rg", &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "brain_bench: ripgrep (rg) isn't installed.\n");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::size_t lines = 0;
  char buffer[1 << 16];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    lines += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return lines;
}

int md4c_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) {
  return 0;
}
int md4c_block(MD_BLOCKTYPE, void*, void*) {
  return 0;
}
int md4c_span(MD_SPANTYPE, void*, void*) {
  return 0;
}

long peak_rss_kb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One paragraph of 16 MB full of wikilinks, and one line of 50 MB of "[[":
// md4c alone keeps tens of bytes for every bracket of such a paragraph.
void big_notes() {
  std::string paragraph;
  paragraph.reserve(16u << 20);
  for (int i = 0; paragraph.size() < (16u << 20); ++i) {
    paragraph += "see [[Note " + std::to_string(i % 5000) + "|a note]] and ";
  }
  const double wiki = time_median([&] { (void)tessarine::brain::parse_note(paragraph); });
  std::printf("one 16 MB paragraph of wikilinks: %.0f ms (target < 2000 ms)\n", wiki * 1e3);
  std::string mixed;
  mixed.reserve(16u << 20);
  for (int i = 0; mixed.size() < (16u << 20); ++i) {
    mixed += "[a](b.md) [[c]] *d* `e` [f] <g> ";
  }
  const double mixed_time = time_median([&] { (void)tessarine::brain::parse_note(mixed); });
  std::printf("one 16 MB paragraph of every inline form: %.0f ms\n", mixed_time * 1e3);

  const long before = peak_rss_kb();
  const std::string brackets(50u << 20, '[');
  const auto start = Clock::now();
  (void)tessarine::brain::parse_note(brackets);
  std::printf(
      "one 50 MB line of \"[[\": %.0f ms, peak memory grew by %.0f MB (the note is 50 MB)\n",
      seconds_since(start) * 1e3, static_cast<double>(peak_rss_kb() - before) / 1024);
}

// User and system time of the whole process, every thread's.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The first picture of a 20,000-note vault: everything the page waits for
// (scan, graph, layout, the document), from scratch and from a kept layout
// after one new note; then the kept picture's settling, which the page
// gets later as a change. Wall and CPU time each: on a machine shared with
// other builds the wall time says as much about them as about this.
void first_picture() {
  std::string pattern = (fs::temp_directory_path() / "tessarine-brain-big-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const fs::path root = pattern;
  const fs::path cache = root.string() + "-layout.bin";
  make_vault(root, kBigVaultNotes);
  const auto picture = [&](const std::optional<fs::path>& kept) {
    auto loaded = tessarine::brain::load_vault_graph(root, kept);
    const auto document = tessarine::brain::graph_json(loaded->graph, loaded->points);
    return loaded;
  };
  struct Timed {
    std::vector<double> wall, cpu;
    void add(Clock::time_point start, double cpu_start) {
      wall.push_back(seconds_since(start));
      cpu.push_back(cpu_seconds() - cpu_start);
    }
  };
  (void)picture(std::nullopt);  // the files in the page cache
  Timed scratch;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    (void)picture(std::nullopt);
    scratch.add(start, cpu_start);
  }
  const auto settled = picture(std::nullopt);
  std::printf("  (the vault: %zu nodes, %zu edges)\n", settled->graph.nodes.size(),
              settled->graph.edges.size());
  if (!tessarine::brain::keep_layout(*settled, cache)) std::abort();
  std::ofstream(root / "Topic 0" / "New note.md") << "[[Note 0]] [[Note 40]]\n";
  Timed kept, settling;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    double cpu_start = cpu_seconds();
    auto loaded = picture(cache);
    kept.add(start, cpu_start);
    start = Clock::now();
    cpu_start = cpu_seconds();
    (void)tessarine::brain::settle_vault_layout(*loaded);
    settling.add(start, cpu_start);
  }
  std::printf(
      "first picture of %d notes from scratch: %.0f ms wall (target < 3000 ms), %.0f ms CPU\n",
      kBigVaultNotes, median_of(scratch.wall) * 1e3, median_of(scratch.cpu) * 1e3);
  std::printf(
      "first picture of %d notes from the kept layout with one new note: %.0f ms wall (target < "
      "1000 ms), %.0f ms CPU; the new note settled after it in %.0f ms wall, %.0f ms CPU\n",
      kBigVaultNotes, median_of(kept.wall) * 1e3, median_of(kept.cpu) * 1e3,
      median_of(settling.wall) * 1e3, median_of(settling.cpu) * 1e3);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::remove(cache, ignored);
}

}  // namespace

// With "first-picture" as its argument, only the first picture's rows.
int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "first-picture") {
    first_picture();
    return 0;
  }
  std::string pattern = (fs::temp_directory_path() / "tessarine-brain-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  const std::size_t made = make_vault(root);

  std::size_t edges = 0, nodes = 0, matches = 0;
  run_ripgrep(root);  // both start with the files in the page cache
  const double scan = time_median([&] {
    auto vault = tessarine::brain::scan_vault(root);
    const auto graph = tessarine::brain::build_graph(*vault);
    edges = graph.edges.size();
    nodes = graph.nodes.size();
  });
  const double ripgrep = time_median([&] { matches = run_ripgrep(root); });
  std::printf(
      "vault: %d notes, %zu links written; graph: %zu nodes, %zu edges; ripgrep: %zu wikilinks\n",
      kNotes, made, nodes, edges, matches);
  std::printf("scan+resolve: %.1f ms  ripgrep: %.1f ms  ratio: %.2fx (target <= 1.5x)\n",
              scan * 1e3, ripgrep * 1e3, scan / ripgrep);

  // Where the parser's time goes: the whole note parser against md4c alone,
  // over the same notes held in memory, on one thread.
  auto listed = tessarine::brain::list_vault(root);
  std::vector<std::string> texts;
  for (const auto note : listed->notes) {
    std::ifstream in(root / listed->files[note], std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::size_t bytes = 0;
  for (const auto& text : texts) bytes += text.size();
  const double parse = time_median([&] {
    for (const auto& text : texts) (void)tessarine::brain::parse_note(text);
  });
  const double md4c_alone = time_median([&] {
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    parser.enter_block = md4c_block;
    parser.leave_block = md4c_block;
    parser.enter_span = md4c_span;
    parser.leave_span = md4c_span;
    parser.text = md4c_text;
    for (const auto& text : texts)
      md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, nullptr);
  });
  std::printf(
      "parse, one thread, %.1f MB: %.1f ms (%.0f MB/s), of which md4c alone %.1f ms (%.0f%%)\n",
      static_cast<double>(bytes) / 1e6, parse * 1e3, static_cast<double>(bytes) / 1e6 / parse,
      md4c_alone * 1e3, md4c_alone / parse * 100);

  // Layout: 5,000 nodes, 10,000 distinct links, a few hubs as real vaults have.
  std::mt19937 random(5000);
  std::vector<tessarine::brain::Edge> layout_edges;
  while (layout_edges.size() < 10'000) {
    const auto a = static_cast<std::uint32_t>(random() % 5000);
    const auto b = static_cast<std::uint32_t>(random() % 3 == 0 ? random() % 50 : random() % 5000);
    if (a != b) layout_edges.emplace_back(a, b);
    if (layout_edges.size() == 10'000) {
      std::sort(layout_edges.begin(), layout_edges.end());
      layout_edges.erase(std::unique(layout_edges.begin(), layout_edges.end()), layout_edges.end());
    }
  }
  // CPU time beside the wall time: on a machine shared with other builds
  // the wall time says as much about them as about the layout.
  std::vector<double> layout_times, layout_cpu;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    const std::clock_t cpu_start = std::clock();
    (void)tessarine::brain::layout_graph(5000, layout_edges);
    layout_cpu.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    layout_times.push_back(seconds_since(start));
  }
  std::printf(
      "layout of 5,000 nodes and 10,000 links: %.0f ms (target < 2000 ms), %.0f ms of CPU\n",
      median_of(layout_times) * 1e3, median_of(layout_cpu) * 1e3);

  std::error_code ignored;
  fs::remove_all(root, ignored);

  big_notes();
  first_picture();
  return 0;
}
