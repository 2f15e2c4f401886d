// The game-pad handler on the game-pad manager. It owns one manager on its thread,
// refreshes it at every poll and turns its events into buffer messages, hot-key
// wake-ups and game-pad events for the controller. The slot number is not part of the
// codes: the messages of several controllers overwrite each other.
//
// Thumb-stick positions are stored as persistent messages, and a trigger that drops
// back under its threshold (or whose controller goes away) is stored as released, as is
// the connection code on a disconnect: so sticks, triggers and the connection never
// stay among the held codes and crowd the buttons out of the hot-key matching.
#pragma once

#include <memory>

#include "lib/input/controller_input_game_pad.h"
#include "lib/input/controller_input_xinput.h"

namespace vantrel {

class TVantrelWindowsGamePadHandler : public TVantrelCustomGamePadHandler {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  explicit TVantrelWindowsGamePadHandler(TVantrelInputController* ACtrl);
  ~TVantrelWindowsGamePadHandler() override;

  // The manager (handler thread only), for tests that drive the handler's poll.
  TXInputManager* Manager() const { return FManager.get(); }

 protected:
  void DoInitializeDevice() override;
  void DoFinalizeDevice() override;
  void DoPoll() override;
  // With a controller connected the manager is read at every interval; without one
  // only when a scan for controllers is due, as one scan.
  bool NeedsPolling() const override;
  uint32_t IdlePollInterval() const override;

 private:
  void DoConnect(TObject* ASender, uint32_t AUserIndex);
  void DoDisconnect(TObject* ASender, uint32_t AUserIndex);
  void DoButtons(uint16_t AButtons, TVantrelInputMode AMode);
  void DoTrigger(TObject* ASender, uint32_t AUserIndex, TXInputTrigger ATrigger, uint8_t AValue);
  void DoThumbStick(TObject* ASender, uint32_t AUserIndex, TXInputThumb AThumbStick, double X, double Y);
  void DoBatteryWarning(TObject* ASender, uint32_t AUserIndex, uint8_t ANewState);
  bool Ready() const;
  bool AnyConnected() const;
  void ReleaseTrigger(int64_t ACode);

  std::unique_ptr<TXInputManager> FManager;  // lives on the handler thread
  // Triggers beyond their threshold at the last refresh, and at this one.
  bool FTriggerHeld[2] = {false, false};
  bool FTriggerSeen[2] = {false, false};
  // A manager that never initialized is reported once, not at every poll.
  bool FReportedUninitialized = false;
};

// Registers the handler class with the input controller's registry, and unregisters it.
void InitializeGamePadWindows();
void FinalizeGamePadWindows();

}  // namespace vantrel
