#include "platform/RasterCache.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "platform/Backend.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace {

fs::path NewFolder(const std::string& what) {
  fs::path dir = fs::temp_directory_path() / ("zorvik_" + what + "_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return dir;
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A w x h raster whose every byte depends on its place and on `seed`.
std::vector<uint8_t> Pixels(int w, int h, int seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 31 + seed * 7 + i / 97);
  return px;
}

std::vector<fs::path> RasterFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".raster") files.push_back(e.path());
  return files;
}

class RasterCacheTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_ = NewFolder("raster_cache") / "cache";  // made by the first store
};

TEST_F(RasterCacheTest, NamesTellContentSizeAndPartApart) {
  const std::string a = RasterCache::Name("<svg a/>", "v1", 100, 50, 0, 0, 100, 50);
  EXPECT_EQ(a, RasterCache::Name("<svg a/>", "v1", 100, 50, 0, 0, 100, 50));
  for (const std::string& other :
       {RasterCache::Name("<svg b/>", "v1", 100, 50, 0, 0, 100, 50), RasterCache::Name("<svg a/>", "v2", 100, 50, 0, 0, 100, 50),
        RasterCache::Name("<svg a/>", "v1", 101, 50, 0, 0, 101, 50), RasterCache::Name("<svg a/>", "v1", 100, 50, 0, 10, 100, 40),
        RasterCache::Name("<svg a/>", "v1", 100, 50, 10, 0, 90, 50)})
    EXPECT_NE(a, other);
}

// The header's place for the length of the compressed rows.
constexpr size_t kPackedAt = 32, kHeaderBytes = 40;

std::string WithPacked(std::string b, uint32_t packed) {
  std::memcpy(b.data() + kPackedAt, &packed, sizeof packed);
  return b;
}

// A file that is cut short, changed, foreign or of another size is not used: it is removed, and
// the raster stored again is found whole.
TEST_F(RasterCacheTest, DamagedFilesAreIgnoredRemovedAndReplaced) {
  const int w = 40, h = 30;
  const std::vector<uint8_t> px = Pixels(w, h, 1);
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    int askW, askH;
  };
  const Case cases[] = {
      {"cut short", [](std::string b) { return b.substr(0, b.size() - 100); }, w, h},
      {"header only", [](std::string b) { return b.substr(0, kHeaderBytes); }, w, h},
      {"empty", [](std::string) { return std::string(); }, w, h},
      {"a compressed byte changed", [](std::string b) { b[b.size() / 2] ^= 0x40; return b; }, w, h},
      {"the last compressed byte changed", [](std::string b) { b.back() ^= 0x01; return b; }, w, h},
      {"foreign mark", [](std::string b) { b[0] = 'X'; return b; }, w, h},
      {"the uncompressed kind of earlier versions", [](std::string b) { b[7] = '1'; return b; }, w, h},
      {"a byte more", [](std::string b) { return b + "!"; }, w, h},
      {"asked at another size", [](std::string b) { return b; }, h, w},
      // A length that fits the file but not the rows: the rest read as a block of its own.
      {"a shorter length, cut to fit", [](std::string b) {
         const uint32_t packed = static_cast<uint32_t>(b.size() - kHeaderBytes) / 2;
         return WithPacked(b, packed).substr(0, kHeaderBytes + packed);
       }, w, h},
      {"a length past the file", [](std::string b) { return WithPacked(b, 0xFFFFFFF0u); }, w, h},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RasterCache cache(dir_.string(), 1 << 20);
    const std::string name = RasterCache::Name(c.what, "", w, h, 0, 0, w, h);
    ASSERT_TRUE(cache.Store(name, w, h, 7, px.data(), w * 4));
    const fs::path file = dir_ / name;
    WriteBytes(file, c.damage(ReadBytes(file)));
    EXPECT_FALSE(cache.Find(name, c.askW, c.askH));
    EXPECT_FALSE(fs::exists(file)) << "the damaged file is still there";
    ASSERT_TRUE(cache.Store(name, w, h, 7, px.data(), w * 4));
    auto again = RasterCache(dir_.string(), 1 << 20).Find(name, w, h);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->format, 7u);
    EXPECT_EQ(again->pixels, px);
  }
}

TEST_F(RasterCacheTest, RowsApartAreStoredAndReadPacked) {
  const int w = 5, h = 4, pitch = 24;
  std::vector<uint8_t> rows(static_cast<size_t>(pitch) * h, 0xEE);
  const std::vector<uint8_t> px = Pixels(w, h, 3);
  for (int y = 0; y < h; ++y) std::copy_n(px.begin() + y * w * 4, w * 4, rows.begin() + y * pitch);
  RasterCache cache(dir_.string(), 1 << 20);
  ASSERT_TRUE(cache.Store("rows.raster", w, h, 1, rows.data(), pitch));
  auto found = cache.Find("rows.raster", w, h);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pixels, px);
  std::vector<uint8_t> into(static_cast<size_t>(pitch) * h, 0);
  ASSERT_TRUE(cache.FindInto("rows.raster", w, h, [&](uint32_t, int& p) { p = pitch; return into.data(); }));
  for (int y = 0; y < h; ++y)
    EXPECT_TRUE(std::equal(px.begin() + y * w * 4, px.begin() + (y + 1) * w * 4, into.begin() + y * pitch)) << y;
}

// The folder never holds more than its budget: the raster used longest ago goes first, one just
// read counts as used, and a raster larger than the whole budget is not stored.
TEST_F(RasterCacheTest, TheFolderStaysWithinItsBudgetOldestOut) {
  const int w = 16, h = 16;
  const std::vector<uint8_t> px = Pixels(w, h, 2);
  size_t one = 0;  // the file of one raster, as compressed
  {
    RasterCache probe((dir_.parent_path() / "probe").string(), 1 << 20);
    ASSERT_TRUE(probe.Store("p.raster", w, h, 1, px.data(), w * 4));
    one = probe.Bytes();
    ASSERT_EQ(one, fs::file_size(dir_.parent_path() / "probe" / "p.raster"));
  }
  RasterCache cache(dir_.string(), 3 * one);
  for (const char* n : {"a.raster", "b.raster", "c.raster"}) ASSERT_TRUE(cache.Store(n, w, h, 1, px.data(), w * 4));
  ASSERT_TRUE(cache.Find("a.raster", w, h));  // a is now the newest use
  ASSERT_TRUE(cache.Store("d.raster", w, h, 1, px.data(), w * 4));
  EXPECT_TRUE(fs::exists(dir_ / "a.raster"));
  EXPECT_FALSE(fs::exists(dir_ / "b.raster")) << "the oldest use stayed";
  EXPECT_TRUE(fs::exists(dir_ / "c.raster"));
  EXPECT_TRUE(fs::exists(dir_ / "d.raster"));
  EXPECT_EQ(cache.Bytes(), 3 * one);
  // Noise does not compress: its file is larger than the whole budget.
  std::vector<uint8_t> big(32 * 32 * 4);
  std::mt19937 noise(4);
  for (uint8_t& b : big) b = static_cast<uint8_t>(noise());
  EXPECT_FALSE(cache.Store("big.raster", 32, 32, 1, big.data(), 32 * 4));
  EXPECT_EQ(RasterFiles(dir_).size(), 3u);

  // Another run over the same folder counts what is there, and keeps the bound too.
  RasterCache next(dir_.string(), 2 * one);
  EXPECT_EQ(next.Bytes(), 3 * one);
  ASSERT_TRUE(next.Store("e.raster", w, h, 1, px.data(), w * 4));
  EXPECT_LE(next.Bytes(), 2 * one);
  EXPECT_EQ(RasterFiles(dir_).size(), 2u);
  EXPECT_TRUE(fs::exists(dir_ / "e.raster"));
}

// What a picture's raster looks like (flat colours, soft edges) is stored many times smaller
// than its pixels, and read back exactly.
TEST_F(RasterCacheTest, RastersAreStoredCompressed) {
  const int w = 512, h = 384;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      const bool inside = (x - 200) * (x - 200) + (y - 180) * (y - 180) < 120 * 120;
      p[0] = inside ? 0xC0 : 0x30;
      p[1] = static_cast<uint8_t>(inside ? 0x20 : 0x60 + y / 8);
      p[2] = inside ? 0x40 : 0xC0;
      p[3] = 0xFF;
    }
  RasterCache cache(dir_.string(), 1 << 30);
  ASSERT_TRUE(cache.Store("flat.raster", w, h, 1, px.data(), w * 4));
  EXPECT_LT(fs::file_size(dir_ / "flat.raster") * 10, px.size()) << "not compressed";
  auto back = RasterCache(dir_.string(), 1 << 30).Find("flat.raster", w, h);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, px);
}

// A disk short of free space is left alone: nothing is stored, not even a temporary file, and
// the cache works again once there is room.
TEST_F(RasterCacheTest, NothingIsStoredWhileTheDiskIsShortOfSpace) {
  const int w = 16, h = 16;
  const std::vector<uint8_t> px = Pixels(w, h, 5);
  fs::create_directories(dir_);
  const uint64_t free = fs::space(dir_).available;
  RasterCache full(dir_.string(), 1 << 20, free + (1ull << 30));
  EXPECT_FALSE(full.Store("a.raster", w, h, 1, px.data(), w * 4));
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_EQ(full.Bytes(), 0u);
  RasterCache roomy(dir_.string(), 1 << 20, free / 2);
  EXPECT_TRUE(roomy.Store("a.raster", w, h, 1, px.data(), w * 4));
  EXPECT_TRUE(roomy.Find("a.raster", w, h));
}

// A raster folder that an earlier version left (in the data folder) goes, its raster files with
// it; what else a person put there stays, and a link in its place is removed, not followed.
TEST_F(RasterCacheTest, AnEarlierVersionsFolderIsRemoved) {
  const fs::path old = dir_.parent_path() / "raster-cache";
  fs::create_directories(old);
  for (const char* n : {"a.raster", "b.raster", "c.raster.tmp-12-3"}) WriteBytes(old / n, std::string(1000, 'x'));
  RasterCache::RemoveOldFolder(old.string());
  EXPECT_FALSE(fs::exists(old));

  fs::create_directories(old);
  WriteBytes(old / "a.raster", "x");
  WriteBytes(old / "notes.txt", "mine");
  RasterCache::RemoveOldFolder(old.string());
  EXPECT_FALSE(fs::exists(old / "a.raster"));
  EXPECT_TRUE(fs::exists(old / "notes.txt"));
  fs::remove_all(old);

  const fs::path elsewhere = dir_.parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  WriteBytes(elsewhere / "kept.raster", "x");
  fs::create_directory_symlink(elsewhere, old);
  RasterCache::RemoveOldFolder(old.string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
  EXPECT_TRUE(fs::exists(elsewhere / "kept.raster")) << "the link was followed";
}

// Through the backend: a picture read back from the cache is drawn exactly as one just made,
// whole or in bands; a raster kept in another pixel format or damaged changes nothing on the screen; a changed picture file is
// drawn as it is now.
class RasterCacheBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEcho(false);
    dir_ = NewFolder("raster_backend");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    Log::SetEcho(true);
  }
  // One frame of a new backend (a new run) drawing the picture, as the bytes of its screenshot.
  std::string Shot(const std::string& picture, const fs::path& shipped = {}) {
    auto backend = MakeSdlBackend();
    BackendOptions o;
    o.width = 800;
    o.height = 720;
    o.headless = true;
    o.rasterCache = (dir_ / "cache").string();
    o.shippedRasters = shipped.string();
    EXPECT_EQ(backend->Init(o), "");
    backend->BeginFrame(Colour::White());
    backend->DrawImage(picture, {0, 0, 800, 720}, Colour::White(), false, false);  // in bands
    backend->DrawImage(picture, {10, 20, 100, 90}, Colour::White(), true, false);  // whole
    backend->Present();
    const fs::path shot = dir_ / "shot.png";
    EXPECT_TRUE(backend->Screenshot(shot.string()));
    return ReadBytes(shot);
  }
  fs::path dir_;
};

constexpr const char* kPicture =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 90'>"
    "<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='1'><stop offset='0' stop-color='#3060c0'/>"
    "<stop offset='1' stop-color='#f0d040'/></linearGradient></defs>"
    "<rect width='100' height='90' fill='url(#g)'/><circle cx='40' cy='50' r='30' fill='#c02040' opacity='0.6'/></svg>";

TEST_F(RasterCacheBackendTest, CachedRastersDrawExactlyAsFreshOnes) {
  const fs::path file = dir_ / "pic.svg";
  WriteBytes(file, kPicture);
  const std::string picture = (dir_ / "pic").string();
  const std::string fresh = Shot(picture);
  ASSERT_FALSE(fresh.empty());
  const std::vector<fs::path> stored = RasterFiles(dir_ / "cache");
  ASSERT_GE(stored.size(), 2u) << "the rasters were not kept";
  EXPECT_EQ(Shot(picture), fresh) << "read back from the cache";

  // Kept in another pixel order (red and blue the other way round): drawn as it should be.
  {
    RasterCache other((dir_ / "cache").string(), 1 << 30);
    for (const fs::path& f : stored) {
      const std::string b = ReadBytes(f);
      ASSERT_GE(b.size(), kHeaderBytes);
      uint32_t wh[2];
      std::memcpy(wh, b.data() + 8, sizeof wh);
      const std::string name = f.filename().string();
      auto raster = other.Find(name, static_cast<int>(wh[0]), static_cast<int>(wh[1]));
      ASSERT_TRUE(raster) << name;
      ASSERT_EQ(raster->format, static_cast<uint32_t>(SDL_PIXELFORMAT_RGBA32));
      for (size_t i = 0; i + 3 < raster->pixels.size(); i += 4) std::swap(raster->pixels[i], raster->pixels[i + 2]);
      ASSERT_TRUE(other.Store(name, raster->w, raster->h, SDL_PIXELFORMAT_ARGB8888, raster->pixels.data(), raster->w * 4));
    }
  }
  EXPECT_EQ(Shot(picture), fresh) << "a raster of another pixel order";

  // Every file damaged: drawn the same, and stored whole again.
  for (const fs::path& f : stored) {
    std::string b = ReadBytes(f);
    b[b.size() / 3] ^= 0x11;
    WriteBytes(f, b);
  }
  EXPECT_EQ(Shot(picture), fresh) << "with a damaged cache";
  RasterCache check((dir_ / "cache").string(), 1 << 30);
  for (const fs::path& f : RasterFiles(dir_ / "cache")) {
    const std::string b = ReadBytes(f);
    ASSERT_GE(b.size(), kHeaderBytes);
    uint32_t wh[2];
    std::memcpy(wh, b.data() + 8, sizeof wh);
    EXPECT_TRUE(check.Find(f.filename().string(), static_cast<int>(wh[0]), static_cast<int>(wh[1])))
        << f.filename() << " was not stored again";
  }

  // The same file name with other content is a new picture.
  std::string changed = kPicture;
  changed.replace(changed.find("#c02040"), 7, "#20c040");
  WriteBytes(file, changed);
  const std::string after = Shot(picture);
  EXPECT_NE(after, fresh) << "the old raster was drawn for the changed file";
  fs::remove_all(dir_ / "cache");
  EXPECT_EQ(Shot(picture), after) << "the changed picture made afresh";
}

// The rasters made with the game (a read-only folder) are drawn as the user's own are, and that
// folder is never changed: a damaged file there is passed over, the picture made afresh.
TEST_F(RasterCacheBackendTest, RastersMadeWithTheGameAreReadAndNeverChanged) {
  WriteBytes(dir_ / "pic.svg", kPicture);
  const std::string picture = (dir_ / "pic").string();
  const std::string fresh = Shot(picture);
  const fs::path shipped = dir_ / "shipped";
  fs::rename(dir_ / "cache", shipped);
  ASSERT_GE(RasterFiles(shipped).size(), 2u);
  struct Case {
    const char* name;
    bool damaged;
  };
  for (const Case& c : {Case{"as made", false}, Case{"damaged", true}}) {
    SCOPED_TRACE(c.name);
    std::map<fs::path, std::pair<std::string, fs::file_time_type>> before;
    for (const fs::path& f : RasterFiles(shipped)) {
      if (c.damaged) {
        std::string b = ReadBytes(f);
        b[b.size() / 2] ^= 0x22;
        WriteBytes(f, b);
      }
      before[f] = {ReadBytes(f), fs::last_write_time(f)};
    }
    fs::remove_all(dir_ / "cache");
    EXPECT_EQ(Shot(picture, shipped), fresh);
    // Read from there, nothing is made; passed over, everything is.
    EXPECT_EQ(RasterFiles(dir_ / "cache").size(), c.damaged ? before.size() : 0u);
    ASSERT_EQ(RasterFiles(shipped).size(), before.size());
    for (const auto& [f, was] : before) {
      EXPECT_EQ(ReadBytes(f), was.first) << f.filename();
      EXPECT_EQ(fs::last_write_time(f), was.second) << f.filename();
    }
  }
}

// A background is rasterised only where it shows; shown at another size a moment later (the
// next scene's layout), it is still a background that stays put, not a moving picture to make
// whole. Seen through the rasters kept: their parts add up to the screen, not to the picture.
TEST_F(RasterCacheBackendTest, APictureShownAtANewSizeIsStillMadeOnlyWhereItShows) {
  WriteBytes(dir_ / "bg.svg", kPicture);
  const std::string picture = (dir_ / "bg").string();
  auto backend = MakeSdlBackend();
  BackendOptions o;
  o.width = 800;
  o.height = 720;
  o.headless = true;
  o.rasterCache = (dir_ / "cache").string();
  ASSERT_EQ(backend->Init(o), "");
  const Rect layouts[] = {{-400, -360, 1600, 1440}, {-600, -540, 2000, 1800}};
  for (const Rect& at : layouts) {
    backend->BeginFrame(Colour::White());
    backend->DrawImage(picture, at, Colour::White(), false, false);
    backend->Present();
  }
  long madeAtSecondSize = 0;
  for (const fs::path& f : RasterFiles(dir_ / "cache")) {
    int fullW = 0, fullH = 0, x = 0, y = 0, w = 0, h = 0;
    const std::string name = f.filename().string();
    const size_t size = name.find('-', name.find('-') + 1);
    ASSERT_EQ(std::sscanf(name.c_str() + size, "-%dx%d-%d_%d_%dx%d", &fullW, &fullH, &x, &y, &w, &h), 6) << name;
    if (fullW == 2000 && fullH == 1800) madeAtSecondSize += static_cast<long>(w) * h;
  }
  EXPECT_GT(madeAtSecondSize, 0);
  EXPECT_LE(madeAtSecondSize, 800L * 720 * 11 / 10) << "made whole at its second size";
}

}  // namespace
