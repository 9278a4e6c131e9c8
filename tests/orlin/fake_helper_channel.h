// An in-memory helper for the app's logic: records every command and lets the test answer.
#pragma once

#include "orlin/helper_channel.h"
#include "orlin/notifier.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace orlin::host::testing {

class FakeHelperChannel final : public HelperChannel {
 public:
  struct Sent {
    Json command;
    ReplyHandler onReply;
  };
  void request(Json command, ReplyHandler onReply) override { sent.push_back({std::move(command), std::move(onReply)}); }

  // Answers the oldest unanswered command; returns that command.
  Json answer(const Json& reply) {
    Sent s = std::move(sent.at(answered));
    ++answered;
    if (s.onReply) s.onReply(reply);
    return s.command;
  }
  // Commands not answered yet.
  size_t waiting() const { return sent.size() - answered; }
  const Json& pendingCommand() const { return sent.at(answered).command; }

  std::deque<Sent> sent;
  size_t answered = 0;
};

class FakeNotifier final : public Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override { shown.emplace_back(title, body); }
  struct InPlace {
    std::string key, title, body;
    bool transient;
  };
  void notifyInPlace(const std::string& key, const std::string& title, const std::string& body,
                     bool transient) override {
    inPlace.push_back({key, title, body, transient});
  }
  std::vector<std::pair<std::string, std::string>> shown;
  std::vector<InPlace> inPlace;
};

}  // namespace orlin::host::testing
