// Mutes the default sound output while the user dictates, and restores it only if this object
// muted it: output the user had muted stays muted.
#pragma once

namespace orlin {

class OutputDucker {
 public:
  void begin();
  void end();
  bool ducking() const { return weMuted_; }

 private:
  bool weMuted_ = false;
};

}  // namespace orlin
