// The reminder commands on a real calendar folder.
#include "calendar/reminders.h"
#include "calendar/vdir_store.h"
#include "tests/calendar/calendar_test_support.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

using testing::CalendarRoot;
using testing::readText;

// The real store, with list creation failing on demand.
class ListCreationFails final : public CalendarStore {
 public:
  // Shares the inner store with the test, so folders prepared through the fixture are seen here as
  // well.
  explicit ListCreationFails(std::shared_ptr<VdirStore> inner) : inner_(std::move(inner)) {}
  const std::string& rootPath() const override { return inner_->rootPath(); }
  StoreAccess access() const override { return inner_->access(); }
  Result<bool> createRoot() override { return inner_->createRoot(); }
  std::vector<Account> accounts() override { return inner_->accounts(); }
  std::vector<CalendarInfo> calendars() override { return inner_->calendars(); }
  std::vector<CalendarEvent> events(double f, double t, const std::vector<std::string>& ids, size_t limit) override {
    return inner_->events(f, t, ids, limit);
  }
  Result<bool> setNotes(const CalendarEvent& e, const std::string& n, const std::optional<std::string>& p) override {
    return inner_->setNotes(e, n, p);
  }
  Result<Account> createLocalAccount() override { return inner_->createLocalAccount(); }
  // Fails whatever the arguments and without touching the disk; the message is what the log check
  // looks for later.
  Result<CalendarInfo> createReminderList(const std::string&, const std::string&) override {
    return PlatformError{"orlin.calendar", 28, "No space left on device"};
  }
  Result<std::vector<std::string>> addReminders(const std::string& id, const std::vector<ReminderDraft>& items) override {
    return inner_->addReminders(id, items);
  }

 private:
  std::shared_ptr<VdirStore> inner_;
};

// Runs each test on its own folder and store. No loop is involved: the reply is read as soon as
// handle returns, so reminder commands have to answer before returning.
class RemindersTest : public ::testing::Test {
 protected:
  CalendarRoot root;
  std::shared_ptr<VdirStore> store = std::make_shared<VdirStore>(root.path());
  testing::CapturedOutput output;
  Reminders reminders{store};
  int rid = 0;

  // Takes the target as a parameter so that a second Reminders object can share the id counter and
  // the captured output; ids then stay unique across both.
  Json call(Reminders& target, Json command) {
    command["rid"] = ++rid;
    target.handle(command);
    auto replies = output.replies(rid);
    EXPECT_EQ(replies.size(), 1u) << command.dump();
    return replies.empty() ? Json() : replies[0];
  }
  Json add(Json fields) {
    fields["cmd"] = "remindersAdd";
    return call(reminders, fields);
  }
  static Json items(int count) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i) out.push_back({{"title", "item " + std::to_string(i)}});
    return out;
  }
  // Keeps only item files, so metadata such as "components" or "displayname" in the same folder
  // does not upset the counts.
  static std::vector<std::string> icsFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& name : CalendarRoot::filesIn(folder))
      if (name.size() > 4 && name.substr(name.size() - 4) == ".ics") out.push_back(name);
    return out;
  }
};

TEST_F(RemindersTest, StatusAndRequestAreApartFromCalendars) {
  EXPECT_EQ(call(reminders, {{"cmd", "remindersStatus"}})["status"], "notDetermined");
  // Adding does not grant access by itself: before a request it is refused, and the reply carries
  // the status as the reason.
  Json denied = add({{"items", items(1)}});
  EXPECT_EQ(denied, (Json{{"event", "reply"}, {"id", rid}, {"ok", false}, {"error", "no-access"},
                          {"status", "notDetermined"}, {"t", denied["t"]}}));
  Json granted = call(reminders, {{"cmd", "remindersRequest"}});
  EXPECT_EQ(granted["granted"], true);
  EXPECT_EQ(granted["status"], "fullAccess");
  EXPECT_TRUE(granted["error"].is_null());
  EXPECT_TRUE(reminders.grantedHere);

  // An empty root has no account yet: the request made a local one holding the product's list.
  EXPECT_EQ(readText(root.path() + "/local/type"), "local");
  EXPECT_EQ(readText(root.path() + "/local/orlin/components"), "VTODO");
  Json added = add({{"items", items(1)}});
  EXPECT_EQ(added["ok"], true) << added;
  EXPECT_EQ(added["list"], "Orlin");
  // Adding reused the list made by the request, and no second account appeared beside "local".
  EXPECT_EQ(CalendarRoot::filesIn(root.path()), std::vector<std::string>{"local"});
}

TEST_F(RemindersTest, TheProductListIsCreatedInTheDefaultListsAccountOnceAndReused) {
  // The only list for tasks, and therefore the default one. Its account decides where the new list
  // goes, so "orlin" must appear under "work" and not under "home", which holds only events.
  const auto tasks = root.collection("work", "tasks");
  root.meta(tasks, "components", "VTODO");
  root.collection("home", "calendar");
  root.meta(root.path() + "/home/calendar", "components", "VEVENT");

  // The second item has notes but no title; it must be stored all the same, with a SUMMARY line
  // present.
  Json first = add({{"items", {{{"title", "Call Anna"}, {"notes", "about the offer"}}, {{"notes", "untitled"}}}}});
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["list"], "Orlin");
  ASSERT_EQ(first["ids"].size(), 2u);
  const std::string list = root.path() + "/work/orlin";
  EXPECT_EQ(readText(list + "/displayname"), "Orlin");
  // The returned id serves both as the file name and as the UID inside the file.
  const std::string called = readText(list + "/" + first["ids"][0].get<std::string>() + ".ics");
  EXPECT_NE(called.find("SUMMARY:Call Anna"), std::string::npos);
  EXPECT_NE(called.find("DESCRIPTION:about the offer"), std::string::npos);
  EXPECT_NE(called.find("UID:" + first["ids"][0].get<std::string>()), std::string::npos);
  const std::string untitled = readText(list + "/" + first["ids"][1].get<std::string>() + ".ics");
  EXPECT_NE(untitled.find("SUMMARY:"), std::string::npos);
  EXPECT_NE(untitled.find("DESCRIPTION:untitled"), std::string::npos);

  // A "list" value other than "default" still leads to the product's list.
  Json second = add({{"items", items(1)}, {"list", "anything"}});
  EXPECT_EQ(second["ok"], true);
  EXPECT_EQ(second["list"], "Orlin");
  // Two items from the first call and one from the second. The folder listing below also shows
  // that the list was found again instead of being made under another name.
  EXPECT_EQ(icsFiles(list).size(), 3u);
  EXPECT_EQ(CalendarRoot::filesIn(root.path() + "/work"), (std::vector<std::string>{"orlin", "tasks"}));
  EXPECT_TRUE(icsFiles(tasks).empty());
}

// A machine whose only account is kept in sync with a server and holds no reminders list: no
// local account is made beside it, and without a list the answer is "no-list".
TEST_F(RemindersTest, ASyncedAccountWithoutAListGetsNoLocalAccount) {
  const auto work = root.path() + "/work";
  root.collection("work", "calendar");
  root.meta(work, "type", "caldav");
  root.meta(work + "/calendar", "components", "VEVENT");
  root.meta(work + "/calendar", "type", "caldav");
  Json request = call(reminders, {{"cmd", "remindersRequest"}});
  EXPECT_EQ(request["granted"], true);
  // Access and having a list are separate matters: the request was granted, yet there is nowhere
  // to put the item.
  EXPECT_EQ(add({{"items", items(1)}})["error"], "no-list");
  EXPECT_EQ(CalendarRoot::filesIn(root.path()), std::vector<std::string>{"work"});
  // Exact listings of the root and the account show that neither the request nor the failed add
  // created anything.
  EXPECT_EQ(CalendarRoot::filesIn(work), std::vector<std::string>({"calendar", "type"}));
}

TEST_F(RemindersTest, AReadOnlyOrlinListIsSkipped) {
  const auto frozen = root.collection("local", "orlin");
  root.meta(frozen, "displayname", "Orlin");
  root.meta(frozen, "components", "VTODO");
  root.meta(frozen, "readonly", "");
  Json reply = add({{"items", items(2)}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["list"], "Orlin");
  EXPECT_TRUE(icsFiles(frozen).empty());
  // The folder name "orlin" is taken, so the writable list gets the suffix "-2", while its display
  // name in the reply stays "Orlin".
  EXPECT_EQ(icsFiles(root.path() + "/local/orlin-2").size(), 2u);
}

TEST_F(RemindersTest, TheDefaultListIsUsedAsAsked) {
  const auto tasks = root.collection("work", "tasks");
  root.meta(tasks, "displayname", "Tasks");
  root.meta(tasks, "components", "VTODO");
  // At most 100 items are taken from one command. The other 50 are dropped without an error, and
  // the ids returned match the files written.
  Json reply = add({{"list", "default"}, {"items", items(150)}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["list"], "Tasks");
  EXPECT_EQ(reply["ids"].size(), 100u);
  EXPECT_EQ(icsFiles(tasks).size(), 100u);
  // Asking for the default list must not create the product's list as a side effect.
  EXPECT_EQ(CalendarRoot::filesIn(root.path() + "/work"), std::vector<std::string>{"tasks"});
}

TEST_F(RemindersTest, ItemsThatAreNotAListOfObjectsAddNothing) {
  root.meta(root.collection("local", "tasks"), "components", "VTODO");
  // In turn: no "items" field at all (null stands for leaving it out), text, a single object
  // instead of an array, and an array with one element that is not an object. The last shows that
  // one bad element discards the whole batch, valid items included.
  for (const Json& bad : {Json(), Json("text"), Json{{"title", "x"}}, Json{Json{{"title", "x"}}, Json(3)}}) {
    Json fields = {{"list", "default"}};
    if (!bad.is_null()) fields["items"] = bad;
    Json reply = add(fields);
    EXPECT_EQ(reply["ok"], true) << bad.dump();
    EXPECT_EQ(reply["ids"], Json::array()) << bad.dump();
  }
  // Without "items" the product's list is still found or created.
  EXPECT_EQ(add(Json::object())["list"], "Orlin");
  EXPECT_TRUE(std::filesystem::is_directory(root.path() + "/local/orlin"));
}

TEST_F(RemindersTest, AFailingBatchLeavesNothing) {
  const auto tasks = root.collection("local", "tasks");
  root.meta(tasks, "components", "VTODO");
  int n = 0;
  // Predictable uids r1, r2, r3 and so on make the third item collide with the file placed below.
  // By then r1 and r2 have been written and must be removed again.
  store->makeUid = [&] { return "r" + std::to_string(++n); };
  root.item(tasks, "r3.ics", "already here");
  Json reply = add({{"list", "default"}, {"items", items(5)}});
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["error"], "error");
  EXPECT_NE(reply["message"].get<std::string>().find("r3.ics"), std::string::npos);
  // Only the metadata and the file that was there before remain, so undoing the batch must not
  // delete the file it collided with.
  EXPECT_EQ(CalendarRoot::filesIn(tasks), (std::vector<std::string>{"components", "r3.ics"}));
}

TEST_F(RemindersTest, AListThatCannotBeCreatedIsLoggedAndTheDefaultUsed) {
  Reminders failing{std::make_shared<ListCreationFails>(store)};
  const auto tasks = root.collection("local", "tasks");
  root.meta(tasks, "displayname", "Tasks");
  root.meta(tasks, "components", "VTODO");
  // No list is named, so the product's list is wanted first. Creating it fails, and the item goes
  // to the default list while the reply still reports success.
  Json reply = call(failing, {{"cmd", "remindersAdd"}, {"items", items(1)}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["list"], "Tasks");
  const auto logs = output.logLines();
  // Stops the test here if nothing was logged, since back() on an empty vector is undefined.
  ASSERT_FALSE(logs.empty());
  EXPECT_NE(logs.back().find("could not create the Orlin reminders list: No space left on device"), std::string::npos)
      << logs.back();

  // Without a default list either: no list.
  std::filesystem::remove_all(tasks);
  // Keeps an account with an events-only calendar, so the store stays readable and the error can
  // only come from the lack of a list.
  root.collection("local", "calendar");
  root.meta(root.path() + "/local/calendar", "components", "VEVENT");
  EXPECT_EQ(call(failing, {{"cmd", "remindersAdd"}, {"items", items(1)}})["error"], "no-list");
}

}  // namespace
}  // namespace orlin
