// `serve --web DIR`: the game's browser build at "/" next to the API, over real loopback HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "Cli.h"
#include "HttpServer.h"
#include "TestBackends.h"
#include "TestSupport.h"
#include "WebFolder.h"

namespace research {
namespace {

// The parser returns a variant, so a rejected command line shows up as the CliError alternative.
// Leaving --web out is valid and gives an empty web, but naming it with an empty value or with
// none is an error, and so is passing it to export.
TEST(ParseCommandLine, WebFolderForServeOnly) {
  auto serve = ParseCommandLine({"serve", "--db", "r.db", "--web", "build-web/site"}, nullptr);
  ASSERT_TRUE(std::holds_alternative<ServeCommand>(serve));
  EXPECT_EQ(std::get<ServeCommand>(serve).web, "build-web/site");
  EXPECT_EQ(std::get<ServeCommand>(ParseCommandLine({"serve", "--db", "r.db"}, nullptr)).web, "");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"serve", "--db", "r.db", "--web", ""},
        std::vector<std::string>{"serve", "--db", "r.db", "--web"},
        std::vector<std::string>{"export", "--db", "r.db", "--out", "d", "--web", "x"}}) {
    EXPECT_TRUE(std::holds_alternative<CliError>(ParseCommandLine(args, nullptr))) << args.back();
  }
}

// Each test gets its own folder, SQLite database and running server, and talks to it through a
// client on loopback. The handler is built on the storage and the server on the handler, so SetUp
// creates them in that order and TearDown releases them in reverse.
class WebFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side out of each other's
    // folder. Only the site subfolder is served; secret.txt lies one level above it, as bait for
    // the tests that try to get out.
    dir_ = std::filesystem::temp_directory_path() /
           ("zv-web-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "site");
    Write("site/index.html", "<!doctype html><title>Zorvik</title>");
    // 20000 bytes against the 16 of the .gz file, so the body's length alone tells which of the
    // two was sent.
    Write("site/zorvik.js", std::string(20000, 'x'));
    // The text is not real gzip data, so tests that ask for this file first turn off the client's
    // decompression and compare the raw body.
    Write("site/zorvik.js.gz", "compressed bytes");  // what build-web writes beside each file
    // The length is given because the text starts with a zero byte; built from the bare literal,
    // the string would end there and be empty.
    Write("site/zorvik.wasm", std::string("\0asm\1\0\0\0", 8));
    Write("secret.txt", "outside the folder");
    db_ = testing::MakeTestDb(testing::Backend::Sqlite);
    // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still runs,
    // with the later members unset.
    ASSERT_TRUE(db_);
    storage_ = db_->Open();
    handler_ = std::make_unique<RequestHandler>(*storage_, RequestHandler::Options{"", {}, {}});
    server_ = std::make_unique<HttpServer>(*handler_, nullptr);
    ASSERT_TRUE(server_->ServeFolder((dir_ / "site").string()));
    // Port 0 lets the system pick a free one, and Bind returns it. Binding on this thread means
    // the port is known before Run starts on the other thread and the client is built.
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->Run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }
  // Stop has to come before join, since join waits for Run to return, and the thread must be
  // joined before the server it uses is destroyed. A std::thread still joinable when destroyed
  // would end the whole program.
  void TearDown() override {
    client_.reset();
    // The server is null and the thread not joinable when SetUp stopped early, hence both checks.
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    handler_.reset();
    storage_.reset();
    std::filesystem::remove_all(dir_);
  }
  // The name is relative to dir_, not to the served folder, and its directory must already exist.
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next request is made.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  std::filesystem::path dir_;
  // Owns the directory holding the database file. TearDown does not reset it, so it outlives the
  // storage that has the file open.
  std::unique_ptr<testing::TestDb> db_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<RequestHandler> handler_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(WebFolderTest, PageFilesAndTheApiShareTheOrigin) {
  auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>Zorvik</title>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto wasm = client_->Get("/zorvik.wasm");
  ASSERT_TRUE(wasm);
  EXPECT_EQ(wasm->status, 200);
  EXPECT_EQ(wasm->get_header_value("Content-Type"), "application/wasm") << "needed to compile while streaming";
  EXPECT_EQ(wasm->body.size(), 8u);

  // The script goes compressed to a browser that accepts it, as it is to one that does not.
  client_->set_decompress(false);
  auto packed = client_->Get("/zorvik.js", httplib::Headers{{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->status, 200);
  EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
  // The type stays that of the script; only Content-Encoding tells that the bytes are packed.
  EXPECT_EQ(packed->get_header_value("Content-Type"), "application/javascript");
  EXPECT_EQ(packed->body, "compressed bytes");
  auto plain = client_->Get("/zorvik.js", httplib::Headers{{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  // A header that is absent reads as an empty string, so this checks that no encoding is declared.
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(plain->body.size(), 20000u);
  // A .gz without its file is no file of the page.
  Write("site/orphan.js.gz", "x");
  auto orphan = client_->Get("/orphan.js", httplib::Headers{{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(orphan);
  EXPECT_EQ(orphan->status, 404);

  // The API is still the handler's: a form post and a lookup of a number nobody has.
  auto made = client_->Post("/api/usuario", testing::Encode(testing::PlayerFields()),
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(made);
  EXPECT_LT(made->status, 300) << made->body;
  auto missing = client_->Get("/api/usuario/999999");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto nothing = client_->Get("/nothing-here.js");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->status, 404);
}

// A second load asks with the tag it holds and gets no body back, unless the file changed;
// the compressed and the plain file are two versions with tags of their own.
TEST_F(WebFolderTest, FilesAreValidatedByTheirTags) {
  client_->set_decompress(false);
  const httplib::Headers gzip{{"Accept-Encoding", "gzip"}};
  auto first = client_->Get("/zorvik.js", gzip);
  ASSERT_TRUE(first);
  const std::string tag = first->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");
  auto plain = client_->Get("/zorvik.js");
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->get_header_value("ETag"), tag) << "the plain file is another version";

  // If-None-Match as a browser may send it, made from the tag it holds.
  struct Case {
    std::string ifNoneMatch;
    int status;
  };
  // With the tag held, a 304 is due for the tag itself, its weak form with W/ in front, a list
  // that contains it, and the star, which matches any version. A different tag brings the full
  // file with 200.
  for (const Case& c : {Case{"", 200}, Case{tag, 304}, Case{"W/" + tag, 304}, Case{"\"a\", " + tag, 304},
                        Case{"*", 304}, Case{"\"other\"", 200}}) {
    httplib::Headers headers = gzip;
    // The empty case stands for a first load: the header is left out, not sent empty.
    if (!c.ifNoneMatch.empty()) headers.emplace("If-None-Match", c.ifNoneMatch);
    auto r = client_->Get("/zorvik.js", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.ifNoneMatch;
    // The tag comes with the 304 as well as with the 200.
    EXPECT_EQ(r->get_header_value("ETag"), tag) << c.ifNoneMatch;
    EXPECT_EQ(r->body, c.status == 304 ? "" : "compressed bytes") << c.ifNoneMatch;
  }
  auto plainAsked = client_->Get("/zorvik.js", httplib::Headers{{"If-None-Match", tag}});
  ASSERT_TRUE(plainAsked);
  EXPECT_EQ(plainAsked->status, 200) << "the compressed file's tag does not name the plain one";

  // A rebuilt file is a new version: the old tag brings the new bytes.
  auto page = client_->Get("/");
  ASSERT_TRUE(page);
  const std::string pageTag = page->get_header_value("ETag");
  // Removing first makes a new file instead of overwriting the old one in place; its text is also
  // two bytes longer. The server keeps running, so the change must be noticed at the next request.
  std::filesystem::remove(dir_ / "site/index.html");
  Write("site/index.html", "<!doctype html><title>Zorvik 2</title>");
  auto again = client_->Get("/", httplib::Headers{{"If-None-Match", pageTag}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->body, "<!doctype html><title>Zorvik 2</title>");
  EXPECT_NE(again->get_header_value("ETag"), pageTag);
  auto head = client_->Head("/", httplib::Headers{{"If-None-Match", again->get_header_value("ETag")}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 304);
}

TEST_F(WebFolderTest, NothingOutsideTheFolderIsServed) {
  // The climb is tried plainly, with the dots or the slash percent-encoded, after a harmless dot
  // segment, and with a backslash.
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/./../secret.txt",
                           "/..\\secret.txt"}) {
    auto r = client_->Get(path);
    // No response at all passes too, and the status is left open: what counts is that the secret's
    // text does not come back.
    if (r) {
      EXPECT_NE(r->body, "outside the folder") << path;
    }
  }
}

// Links that lead out of the folder, and hidden files (an editor's, version control's, a
// secrets file), are never served; a link between files of the folder still is.
TEST_F(WebFolderTest, LinksOutOfTheFolderAndHiddenFilesAreNotServed) {
  namespace fs = std::filesystem;
  std::filesystem::create_directory(dir_ / "outside");
  Write("outside/page.js", "outside the folder");
  fs::create_symlink(dir_ / "secret.txt", dir_ / "site" / "password.txt");
  // A relative target is resolved from the link's own directory, so this one also reaches
  // secret.txt above the site folder.
  fs::create_symlink("../secret.txt", dir_ / "site" / "relative.txt");
  // Here page.js is an ordinary file and only the directory on the way to it is a link, so looking
  // at the last part of the path would not be enough.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "site" / "linked");
  // The request for the page names no link; the link is met only when a compressed version of
  // index.html is looked for. The plain page must then be sent.
  fs::create_symlink(dir_ / "secret.txt", dir_ / "site" / "index.html.gz");
  fs::create_symlink("zorvik.wasm", dir_ / "site" / "game.wasm");
  Write("site/.env", "outside the folder");
  fs::create_directory(dir_ / "site" / ".git");
  // The name config has no leading dot; it is hidden only through its directory.
  Write("site/.git/config", "outside the folder");
  for (const char* path : {"/password.txt", "/relative.txt", "/linked/page.js", "/.env", "/.git/config"}) {
    auto r = client_->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body.find("outside the folder"), std::string::npos) << path;
  }
  client_->set_decompress(false);
  auto page = client_->Get("/", httplib::Headers{{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<!doctype html><title>Zorvik</title>") << "a .gz linked out of the folder is not sent";
  auto inside = client_->Get("/game.wasm");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->status, 200);
  EXPECT_EQ(inside->body.size(), 8u);
}

// Requests that are not for a file of the folder are left to the API.
TEST(WebFolder, LeavesTheApiAndOtherMethodsAlone) {
  const auto dir = std::filesystem::temp_directory_path() / ("zv-webf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "api");
  // A real file at the path of an API route, so the refusal below comes from the path and not from
  // a missing file.
  std::ofstream(dir / "api" / "usuario") << "shadow";
  std::ofstream(dir / "index.html") << "page";
  WebFolder folder(dir.string());
  EXPECT_TRUE(folder.Usable());
  EXPECT_FALSE(folder.Serve("GET", "/api/usuario", false)) << "the API is never shadowed by a file";
  EXPECT_FALSE(folder.Serve("POST", "/index.html", false));
  ASSERT_TRUE(folder.Serve("HEAD", "/", false));
  EXPECT_EQ(folder.Serve("GET", "/", false)->body, "page");
  // A missing file gives an empty result, not a 404 of the folder's own, which leaves the answer
  // to the caller.
  EXPECT_FALSE(folder.Serve("GET", "/missing.wasm", false));
  std::filesystem::remove_all(dir);
}

TEST(HttpServerWeb, MissingFolderIsRefused) {
  auto db = testing::MakeTestDb(testing::Backend::Sqlite);
  ASSERT_TRUE(db);
  auto storage = db->Open();
  RequestHandler handler(*storage, RequestHandler::Options{"", {}, {}});
  HttpServer server(handler, nullptr);
  // The refusal is a return value, available before anything is bound or run, so this test needs
  // no thread and no Stop.
  EXPECT_FALSE(server.ServeFolder("/no/such/folder/zorvik"));
}

}  // namespace
}  // namespace research
