// The class roster on both stores: a class and its children, the registration each child gets,
// the merge of changes from devices that were offline at once, and what a class code lets a
// device see and do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "ClassRoster.h"
#include "Dashboard.h"
#include "DashboardAssets.h"
#include "Handler.h"
#include "Schema.h"
#include "TestBackends.h"
#include "TestSupport.h"

namespace research {
namespace {

// A change as a device writes it into its post.
std::string Points(int32_t player, int32_t points) {
  // Points(150, 5) gives player=150&points=5.
  return testing::Encode({{"player", std::to_string(player)}, {"points", std::to_string(points)}});
}
// The same form for a purchase: Buy(150, "size", 1, 30) gives
// player=150&kind=size&item=1&price=30.
std::string Buy(int32_t player, const std::string& kind, int32_t item, int32_t price) {
  return testing::Encode({{"player", std::to_string(player)}, {"kind", kind},
                          {"item", std::to_string(item)}, {"price", std::to_string(price)}});
}
// Each change, already a form of its own, becomes the value of one repeated field. It is thereby
// encoded a second time, which keeps its & and = apart from those of the outer form.
std::string Post(const std::vector<std::string>& changes) {
  testing::Fields f;
  for (const std::string& c : changes) f.emplace_back(std::string(kChangeField), c);
  return testing::Encode(f);
}

// Gives each test a roster and a request handler over the same store, so that a class can be
// changed through one and looked at through the other.
class ClassRosterTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    storage_ = db_->Open();
    // A fixed clock, so that the registration date written for a child can be compared as text.
    roster_ = std::make_unique<ClassRoster>(*storage_, [] { return std::string("2027-01-02 09:30:00"); });
    handler_ = std::make_unique<RequestHandler>(*storage_, RequestHandler::Options{});
  }

  // A class with children named after their pictures, each 6 years old.
  ClassState MakeClass(const std::string& school, std::size_t children) {
    // The 2, "B" and 1 turn up in a child's registration as ClaseNumero 2 and ClaseLetra B_I.
    ClassState c = roster_->CreateClass({school, 2, "B", 1});
    // Child i takes picture i, so no picture repeats within the class; asking for more children
    // than there are pictures would read past the end of the list. The gender alternates between 0
    // and 1.
    for (std::size_t i = 0; i < children; ++i) {
      c = roster_->AddChild(c.id, {"Kid " + std::string(ClassPictures()[i]), 6, static_cast<int32_t>(i % 2),
                                   std::string(ClassPictures()[i])});
    }
    return c;
  }

  // A request as a class device sends it: the code travels in its own field, not in the path or
  // the body. Without a key argument the request carries none, which differs from an empty key.
  // The peer address matters where wrong codes are counted.
  Response Device(const std::string& method, const std::string& code, const std::string& body = "",
                  std::optional<std::string> key = std::nullopt, const std::string& peer = "10.0.0.1") {
    Request r;
    r.method = method;
    r.path = std::string(kClassPath);
    r.body = body;
    r.idempotencyKey = std::move(key);
    r.peer = peer;
    r.classCode = code;
    return handler_->Handle(r);
  }

  // The roster and the handler refer to the storage, so they are declared after it and destroyed
  // before it.
  std::unique_ptr<testing::TestDb> db_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<ClassRoster> roster_;
  std::unique_ptr<RequestHandler> handler_;
};

TEST_P(ClassRosterTest, EachChildIsRegisteredOnceWithTheClassAsTheFormWouldSendIt) {
  ClassState c = MakeClass("CEIP Rio", 0);
  EXPECT_EQ(c.code.size(), kClassCodeLength);
  EXPECT_EQ(c.classLetter, "B_I");
  c = roster_->AddChild(c.id, {"Ana", 5, 1, "fox"});
  c = roster_->AddChild(c.id, {"Leo", 7, 0, "owl"});
  ASSERT_EQ(c.children.size(), 2u);
  EXPECT_GE(c.children[0].player, kFirstPlayerNumber);
  EXPECT_NE(c.children[0].player, c.children[1].player);

  const auto rows = testing::Rows(*storage_, PlayerRecord());
  ASSERT_EQ(rows.size(), 2u);
  // Id, Publicacion, Nombre, Exp, FechaAlta, Centro, ClaseNumero, ClaseLetra, EdadMeses, Genero,
  // NecEsp, UsoProg, UsoDisp, UsoPlat, Otros, received_at
  EXPECT_EQ(rows[0][0], std::to_string(c.children[0].player));
  // The number and the time of receipt are left out of the comparison. The age is stored in
  // months: 5 years give 60, and Leo's 7 give 84 below.
  EXPECT_EQ((std::vector<std::string>(rows[0].begin() + 1, rows[0].end() - 1)),
            (std::vector<std::string>{"androidMasivo", "Ana", "51", "2027-01-02 09:30:00", "CEIP Rio",
                                      "2", "B_I", "60", "1", "0", "0", "0", "0", "NA"}));
  EXPECT_EQ(rows[1][2], "Leo");
  EXPECT_EQ(rows[1][8], "84");

  // The lookup the game makes finds her.
  Request lookup;
  lookup.method = "GET";
  lookup.path = std::string(kPlayerLookupPrefix) + std::to_string(c.children[0].player);
  EXPECT_EQ(handler_->Handle(lookup).status, 200);
}

TEST_P(ClassRosterTest, APictureIsUsedOnceInAClassAndWrongChildrenAreRefused) {
  const ClassState a = MakeClass("School A", 1);  // takes "cat"
  const ClassState b = MakeClass("School B", 0);
  // Turns the outcome into a status: the one carried by the RosterError, or 200 when the child was
  // accepted. An accepted child really is added and counts in the row total at the end. Any other
  // exception escapes and fails the test.
  const auto refused = [&](int32_t classId, NewChild child) {
    try {
      roster_->AddChild(classId, child);
    } catch (const RosterError& e) {
      return e.status;
    }
    return 200;
  };
  EXPECT_EQ(refused(a.id, {"Mia", 6, 1, "cat"}), 409);     // taken in this class
  EXPECT_EQ(refused(b.id, {"Mia", 6, 1, "cat"}), 200);     // free in another
  EXPECT_EQ(refused(a.id, {"Mia", 6, 1, "unicorn"}), 400);  // not one of ours
  EXPECT_EQ(refused(a.id, {"", 6, 1, "dog"}), 400);
  EXPECT_EQ(refused(a.id, {"Mia\x01", 6, 1, "dog"}), 400);
  EXPECT_EQ(refused(a.id, {"Mia", 0, 1, "dog"}), 400);
  EXPECT_EQ(refused(a.id, {"Mia", 6, 2, "dog"}), 400);
  EXPECT_EQ(refused(9999, {"Mia", 6, 1, "dog"}), 404);
  // The child MakeClass put into School A, and the Mia accepted in School B.
  EXPECT_EQ(testing::Rows(*storage_, PlayerRecord()).size(), 2u);  // only those who were added
}

TEST_P(ClassRosterTest, AClassHoldsOneChildPerPicture) {
  const ClassState full = MakeClass("Full", ClassPictures().size());
  std::set<std::string> pictures;
  for (const ChildState& c : full.children) pictures.insert(c.picture);
  EXPECT_EQ(pictures.size(), ClassPictures().size());
  // With every picture taken, any valid name would be refused; "cat" is merely one of them.
  EXPECT_THROW(roster_->AddChild(full.id, {"One more", 6, 0, "cat"}), RosterError);
}

// The merge rule: posts from two devices, each under its own key, in any order and any number of
// times, give one state.
struct MergeCase {
  const char* what;
  std::vector<std::pair<std::string, std::vector<std::string>>> posts;  // key, changes (child 0 is P)
  // The balance of the first child after the last post, the same for both orders of the posts.
  int32_t points;
  // Listed in sorted order, because the test sorts what it finds before comparing.
  std::vector<std::string> purchases;  // "kind:item:price"
};

TEST_P(ClassRosterTest, ChangesFromDevicesMergeByTheRule) {
  const int32_t P = 0;  // replaced by the child's number below
  // The balance is all points earned less one price for each item bought, shown as 0 when
  // negative. Only the shown value stops there, not the sum: 10 - 30 is -20, and 30 more points
  // give 10, not 30. For one item at two prices the lower counts: 50 - 20 = 30. Such a sum does
  // not depend on the order of the posts, which is why each case also runs reversed.
  const std::vector<MergeCase> cases = {
      {"points earned on two devices add up", {{"a1", {Points(P, 5)}}, {"b1", {Points(P, 7)}}}, 12, {}},
      {"a post sent again counts once", {{"a1", {Points(P, 5)}}, {"a1", {Points(P, 5)}}}, 5, {}},
      {"one purchase on two devices is kept once, its price taken once",
       {{"a1", {Points(P, 50), Buy(P, "colour", 2, 30)}}, {"b1", {Buy(P, "colour", 2, 30)}}}, 20, {"colour:2:30"}},
      {"two purchases are both kept, and the points stop at 0",
       {{"a1", {Points(P, 50), Buy(P, "colour", 2, 30)}}, {"b1", {Buy(P, "size", 1, 30)}}}, 0,
       {"colour:2:30", "size:1:30"}},
      {"points earned after going below 0 count from there",
       {{"a1", {Points(P, 10), Buy(P, "accesorio", 4, 30)}}, {"b1", {Points(P, 30)}}}, 10, {"accesorio:4:30"}},
      {"the same item at two prices keeps the lower",
       {{"a1", {Points(P, 50), Buy(P, "accesorio", 0, 30)}}, {"b1", {Buy(P, "accesorio", 0, 20)}}}, 30,
       {"accesorio:0:20"}},
      {"the same item id of two kinds is two purchases",
       {{"a1", {Points(P, 100), Buy(P, "colour", 1, 10)}}, {"b1", {Buy(P, "size", 1, 10)}}}, 80,
       {"colour:1:10", "size:1:10"}},
      {"zero points and a free item", {{"a1", {Points(P, 0), Buy(P, "size", 0, 0)}}}, 0, {"size:0:0"}},
  };
  int n = 0;
  for (const MergeCase& mc : cases) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(mc.what) + (reversed ? ", posts in reverse order" : ""));
      // A new class for every run, so that balances start at 0. The keys a1 and b1 recur in each
      // class and must not be taken there for posts already seen.
      const ClassState c = MakeClass("Merge " + std::to_string(n++), 2);
      const int32_t player = c.children[0].player;
      // A copy, since the cases are shared by both directions and only one of them reverses the
      // posts.
      auto posts = mc.posts;
      if (reversed) std::reverse(posts.begin(), posts.end());
      std::optional<ClassState> after;
      for (const auto& [key, changes] : posts) {
        std::vector<std::string> mine;
        for (std::string change : changes) {
          // Replaces the 8 characters of "player=0" with the real number, so player=0&points=5
          // becomes player=150&points=5 for child 150. Points and Buy write that field, so find
          // succeeds.
          change.replace(change.find("player=0"), 8, "player=" + std::to_string(player));
          mine.push_back(change);
        }
        std::string error;
        const auto parsed = ParseChanges(Post(mine), error);
        ASSERT_TRUE(parsed) << error;
        after = roster_->Apply(c.code, key, *parsed);
        // Apply gives nothing when no class has the code; otherwise it returns the state after
        // this post, and the last one is checked below.
        ASSERT_TRUE(after);
      }
      const ChildState& child = after->children[0];
      EXPECT_EQ(child.points, mc.points);
      std::vector<std::string> bought;
      for (const Purchase& p : child.purchases) {
        bought.push_back(p.kind + ":" + std::to_string(p.item) + ":" + std::to_string(p.price));
      }
      // The order in which purchases are listed is not part of the merge rule.
      std::sort(bought.begin(), bought.end());
      EXPECT_EQ(bought, mc.purchases);
      // The other child is untouched.
      EXPECT_EQ(after->children[1].points, 0);
      EXPECT_TRUE(after->children[1].purchases.empty());
    }
  }
}

TEST_P(ClassRosterTest, MalformedChangesAreRefusedWhole) {
  // Player 150 need not exist: ParseChanges sees only the text and has no store to ask.
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"no player", Post({testing::Encode({{"points", "5"}})})},
      {"negative points", Post({Points(150, -1)})},
      {"too many points", Post({Points(150, kMaxPointsPerChange + 1)})},
      {"unknown kind", Post({Buy(150, "hat", 0, 5)})},
      {"item past its grid", Post({Buy(150, "colour", 5, 5)})},
      {"accessory past its grid", Post({Buy(150, "accesorio", 10, 5)})},
      {"negative price", Post({Buy(150, "size", 1, -5)})},
      {"points and a purchase in one", Post({testing::Encode({{"player", "150"}, {"points", "1"}, {"kind", "size"}})})},
      {"a field twice", Post({testing::Encode({{"player", "150"}, {"player", "151"}, {"points", "1"}})})},
      {"another field", testing::Encode({{"evento", Points(150, 1)}})},
      {"not a form", "change=%zz"},
      {"too many changes", Post(std::vector<std::string>(kMaxChangesPerPost + 1, Points(150, 1)))},
  };
  for (const auto& [what, body] : bad) {
    std::string error;
    EXPECT_FALSE(ParseChanges(body, error)) << what;
    EXPECT_FALSE(error.empty()) << what;
  }
  std::string error;
  // Exactly the limit passes, one more is refused above.
  EXPECT_TRUE(ParseChanges(Post(std::vector<std::string>(kMaxChangesPerPost, Points(150, 1))), error)) << error;

  // A change for a child of another class refuses the whole post, and its key stays unused.
  const ClassState a = MakeClass("A", 1);
  const ClassState b = MakeClass("B", 1);
  // The first change would be valid alone, so a balance still at 0 shows that nothing of the post
  // was kept.
  const std::string mixed = Post({Points(a.children[0].player, 5), Points(b.children[0].player, 5)});
  EXPECT_EQ(Device("POST", a.code, mixed, "k1").status, 400);
  EXPECT_EQ(roster_->ByCode(a.code)->children[0].points, 0);
  // Uses the key of the refused post again. Had the refusal recorded k1, this post would be taken
  // for a repeat and its 5 points lost.
  const Response fixed = Device("POST", a.code, Post({Points(a.children[0].player, 5)}), "k1");
  EXPECT_EQ(fixed.status, 200) << fixed.body;
  EXPECT_EQ(roster_->ByCode(a.code)->children[0].points, 5);
  EXPECT_EQ(roster_->ByCode(b.code)->children[0].points, 0);
  // Changes need a key, and a form.
  EXPECT_EQ(Device("POST", a.code, Post({Points(a.children[0].player, 5)})).status, 400);
  // This key holds a space and is refused for its form.
  EXPECT_EQ(Device("POST", a.code, Post({Points(a.children[0].player, 5)}), "bad key").status, 400);
}

TEST_P(ClassRosterTest, TheCodeShowsItsClassOnlyAndANewCodeEndsTheOld) {
  ClassState a = MakeClass("School A", 3);
  const ClassState b = MakeClass("School B", 2);
  const Response got = Device("GET", a.code);
  ASSERT_EQ(got.status, 200) << got.body;
  // Pictures, nicknames, numbers, points and purchases of this class, nothing else.
  for (const ChildState& c : a.children) {
    // Compares the text of the reply, so the order of the fields counts as well as their values.
    EXPECT_NE(got.body.find("\"picture\":\"" + c.picture + "\",\"nickname\":\"" + c.nickname +
                            "\",\"player\":" + std::to_string(c.player) + ",\"points\":0,\"purchases\":[]"),
              std::string::npos);
  }
  // A plain search through the whole reply, which works because the nicknames MakeClass gives,
  // such as "Kid cat", contain none of these words.
  for (const char* hidden : {"age", "gender", "School", "school", "code", "B_I", a.code.c_str()}) {
    EXPECT_EQ(got.body.find(hidden), std::string::npos) << hidden;
  }
  for (const ChildState& c : b.children) {
    EXPECT_EQ(got.body.find("\"player\":" + std::to_string(c.player)), std::string::npos);
  }

  // Typed in small letters with a space and a dash, it is the same code.
  std::string typed = a.code;
  std::transform(typed.begin(), typed.end(), typed.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
  // Puts the two characters after the third letter: "acdefg" is sent as "acd -efg".
  typed.insert(3, " -");
  EXPECT_EQ(Device("GET", typed).status, 200);

  const std::string old = a.code;
  // Only the code changes; the class keeps its id and its children, whose numbers are used again
  // below.
  a = roster_->NewCode(a.id);
  EXPECT_NE(a.code, old);
  EXPECT_EQ(Device("GET", old).status, 404);
  EXPECT_EQ(Device("POST", old, Post({Points(a.children[0].player, 5)}), "k").status, 404);
  EXPECT_EQ(Device("GET", a.code).status, 200);
  // An empty code, and one with letters outside the alphabet, get the same 404 as a code that has
  // been replaced.
  EXPECT_EQ(Device("GET", "").status, 404);
  EXPECT_EQ(Device("GET", "I0O1L2").status, 404);  // letters no code is made of
  // The code reaches nothing else: the dashboard's routes still want the teacher's login.
  Request page;
  page.method = "GET";
  page.path = "/dashboard/api/classes";
  page.classCode = a.code;
  EXPECT_EQ(handler_->Handle(page).status, 404);  // no dashboard in this handler at all
  // The code is valid here, so it is the method alone that is refused.
  EXPECT_EQ(Device("DELETE", a.code).status, 405);
}

TEST_P(ClassRosterTest, WrongCodesAreLimitedPerAddress) {
  const ClassState a = MakeClass("School A", 1);
  // Uses up exactly the wrong tries one address may make; each still gets the ordinary 404.
  for (int i = 0; i < CodeLimits{}.perAddress; ++i) {
    EXPECT_EQ(Device("GET", "AAAAAA", "", std::nullopt, "10.0.0.9").status, 404);
  }
  // The right code is refused too while the address is blocked. Otherwise further guessing would
  // still pay, since a hit would be let through.
  const Response blocked = Device("GET", a.code, "", std::nullopt, "10.0.0.9");
  EXPECT_EQ(blocked.status, 429);
  EXPECT_NE(std::find_if(blocked.headers.begin(), blocked.headers.end(),
                         [](const auto& h) { return h.first == "Retry-After"; }),
            blocked.headers.end());
  EXPECT_EQ(Device("GET", a.code, "", std::nullopt, "10.0.0.10").status, 200);  // another device
}

// Devices sending at the same moment to two server processes on one database: every post counts
// once, none is lost, a purchase sent by all of them is one.
TEST_P(ClassRosterTest, PostsArrivingTogetherAtTwoServersCountOnceEach) {
  const ClassState c = MakeClass("Busy", 2);
  // A second storage on the same database stands for the second process. The two rosters share no
  // memory, so what keeps their posts apart has to happen in the database.
  const std::unique_ptr<Storage> second = db_->Open();
  ClassRoster other(*second);
  const int32_t player = c.children[0].player;
  constexpr int kDevices = 6, kPosts = 15;
  std::vector<std::thread> devices;
  std::atomic<int> failures{0};
  for (int d = 0; d < kDevices; ++d) {
    // d is captured by value because the loop changes it while the threads run; the rest is taken
    // by reference and outlives them thanks to the joins below.
    devices.emplace_back([&, d] {
      // Devices with an even number use the first server, those with an odd number the second,
      // three each.
      ClassRoster& roster = d % 2 ? other : *roster_;
      for (int i = 0; i < kPosts; ++i) {
        std::vector<Change> changes(1);
        changes[0].player = player;
        changes[0].points = 2;
        // All six devices buy the same item, each under its own key. The keys therefore cannot
        // catch the repeat; only the merge by kind and item can.
        if (i == 0) changes.push_back({player, true, 0, {"size", 3, 7}});
        try {
          // Different for every device and post, such as "device-2:0", so only the deliberate
          // second sending counts as a repeat.
          const std::string key = "device-" + std::to_string(d) + ":" + std::to_string(i);
          // Every post is sent twice, as a device does when the reply was lost.
          if (!roster.Apply(c.code, key, changes) || !roster.Apply(c.code, key, changes)) ++failures;
        } catch (const std::exception&) {
          // Counted here instead of let out: an exception that leaves a thread's function ends the
          // whole test program.
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : devices) t.join();
  EXPECT_EQ(failures, 0);
  const ChildState child = roster_->ByCode(c.code)->children[0];
  // 6 devices times 15 posts times 2 points is 180, less the price of 7 taken once: 173. Counting
  // the repeated posts as well would give 353.
  EXPECT_EQ(child.points, kDevices * kPosts * 2 - 7);
  ASSERT_EQ(child.purchases.size(), 1u);
  EXPECT_EQ(child.purchases[0].kind, "size");
}

TEST(CodeGateTest, AWindowEndsTheBlock) {
  // The gate reads this variable as its clock, so the test can move time on without waiting.
  CodeGate::Clock::time_point now{};
  // Two failures block one address, three block everyone, within a window of 60 seconds.
  CodeGate gate({2, 3, std::chrono::seconds(60)}, [&] { return now; });
  gate.Failed("a");
  // Blocked gives 0 for an address that may go on and a positive number for one that must wait.
  EXPECT_EQ(gate.Blocked("a"), 0);
  gate.Failed("a");
  EXPECT_GT(gate.Blocked("a"), 0);
  EXPECT_EQ(gate.Blocked("b"), 0);
  gate.Failed("b");
  // "c" never failed itself: two failures of "a" and one of "b" reach the common limit.
  EXPECT_GT(gate.Blocked("c"), 0);  // three in all
  // One second past the window, so both the address's own failures and the common count have run
  // out.
  now += std::chrono::seconds(61);
  EXPECT_EQ(gate.Blocked("a"), 0);
  EXPECT_EQ(gate.Blocked("c"), 0);
}

TEST(ClassCodeTest, CodesAreTypedForgivinglyAndOnlyFromTheAlphabet) {
  // An empty result means the text is no code. Spaces and dashes are dropped and small letters
  // raised first; what is left must be exactly six characters of the alphabet, which has neither 0
  // nor I.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ACD-EFG", "ACDEFG"}, {"acd efg", "ACDEFG"}, {"ACDEF", ""}, {"ACDEFGH", ""},
      {"ACDEF0", ""}, {"ACDEFI", ""}, {"ACDEF'", ""}, {"", ""},
  };
  for (const auto& [typed, code] : cases) EXPECT_EQ(NormaliseClassCode(typed), code) << typed;
}

TEST(ClassPicturesTest, EveryPictureHasItsDrawingAndEveryDrawingIsAPicture) {
  std::set<std::string> named(ClassPictures().begin(), ClassPictures().end());
  std::set<std::string> drawn;
  for (const PictureFile& f : kPictureFiles) {
    drawn.insert(std::string(f.name));
    EXPECT_TRUE(f.svg.starts_with("<svg")) << f.name;
  }
  // Comparing whole sets catches a mismatch in both directions: a picture without a drawing, and a
  // drawing no child could be given.
  EXPECT_EQ(named, drawn);
  EXPECT_GE(named.size(), 25u);
}

TEST(QrTest, AnAddressBecomesASquareOfModules) {
  const std::string svg = QrSvg("https://school.example/?class=ACDEFG");
  EXPECT_TRUE(svg.starts_with("<svg")) << svg.substr(0, 40);
  // The end of an SVG path for one square of side 1: right, down, back left, and closed.
  EXPECT_NE(svg.find("h1v1h-1z"), std::string::npos);
  // Text that cannot be drawn, empty or 513 bytes long, gives an empty string and no exception, so
  // a caller has to check for it.
  EXPECT_TRUE(QrSvg("").empty());
  EXPECT_TRUE(QrSvg(std::string(513, 'a')).empty());
}

// The TEST_P tests get their backends from this line; the plain TESTs above run once without it.
ZV_INSTANTIATE_FOR_BACKENDS(ClassRosterTest);

}  // namespace
}  // namespace research
