#include "platform/FileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorvik_writer_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0755);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// Many writes to two files, queued faster than the disk takes them: each file ends with its
// newest content, every write is made on the worker in the order queued, and what a file will
// hold is known before it is on the disk.
TEST_F(FileWriterTest, WritesAreMadeOnTheWorkerInOrderTheNewestLast) {
  FileWriter writer;
  for (int i = 0; i < 200; ++i) {
    writer.Replace(P("roster"), "roster " + std::to_string(i));
    if (i % 50 == 0) writer.Replace(P("id"), "id " + std::to_string(i));
    // Still waiting, or already on the disk: never an older content.
    const std::optional<std::string> pending = writer.Pending(P("roster"));
    if (pending) EXPECT_EQ(*pending, "roster " + std::to_string(i));
    else EXPECT_EQ(ReadBytes(dir_ / "roster"), "roster " + std::to_string(i));
  }
  writer.Flush();
  EXPECT_EQ(ReadBytes(dir_ / "roster"), "roster 199");
  EXPECT_EQ(ReadBytes(dir_ / "id"), "id 150");
  EXPECT_FALSE(writer.Pending(P("roster"))) << "nothing waits once flushed";
  const auto written = writer.Written();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back().first, P("roster")) << "the newest roster is the last write";
  for (const auto& [path, thread] : written) EXPECT_NE(thread, std::this_thread::get_id()) << path;
  // Nothing is left beside the files.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 2u);
}

// At the end of a run nothing queued is lost: the writer goes only once every write is made.
TEST_F(FileWriterTest, EveryQueuedWriteIsMadeBeforeTheWriterGoes) {
  {
    FileWriter writer;
    for (int i = 0; i < 20; ++i) writer.Replace(P("f" + std::to_string(i)), std::string(100000, static_cast<char>('a' + i)));
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ReadBytes(dir_ / ("f" + std::to_string(i))), std::string(100000, static_cast<char>('a' + i))) << i;
}

// How each write went is told on the main thread, in order: a file set aside first, then
// written; a write that fails (a folder that cannot be written) says why and leaves the old file.
TEST_F(FileWriterTest, OutcomesComeBackOnTheMainThreadInOrder) {
  std::ofstream(dir_ / "roster") << "damaged";
  FileWriter writer;
  std::vector<std::string> heard;
  const std::thread::id main = std::this_thread::get_id();
  auto listen = [&heard, main](std::string what) {
    return [&heard, main, what](const FileWriter::Outcome& o) {
      EXPECT_EQ(std::this_thread::get_id(), main) << what;
      heard.push_back(what + (o.asideDone ? " aside" : "") + (o.error.empty() ? " ok" : " failed"));
    };
  };
  writer.Replace(P("roster"), "new", listen("roster"), P("roster.unreadable"));
  writer.Replace(P("missing/id"), "x", listen("id"));
  writer.Flush();
  EXPECT_EQ(heard, (std::vector<std::string>{"roster aside ok", "id failed"}));
  EXPECT_EQ(ReadBytes(dir_ / "roster.unreadable"), "damaged");
  EXPECT_EQ(ReadBytes(dir_ / "roster"), "new");
}

}  // namespace
