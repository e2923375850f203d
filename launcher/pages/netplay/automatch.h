// Automatch: the lobby list footer's queue button, the "Automatch" dialog where the player picks
// one of several queues, and "Match found", where the player accepts or declines the opponent the
// server offers. Queues, pairing and cooldowns are the netplay service's.
#pragma once

#include <cstdint>

#include "launcher/model/netplay_service.h"
#include "launcher/shell/theme.h"

struct LauncherModel;

// One queue as get_queue fills it into a zeroed record.
struct NetplayQueue {
  char id[48];
  char label[64];
  char description[128];
  char release[52];
};

// The server's offer as get_match_offer fills it into a zeroed record.
struct MatchOffer {
  char opponent[64];
  char handle[64];
  char country[4];
  char queue_label[64];
  int32_t latency;       // ms, negative when unknown
  int32_t seconds_left;  // until the offer is declined by itself
};

// The footer's automatch button: leaves the queue when queued, opens the queue dialog when there
// are several queues, else joins the only one.
void qel_automatch_join(const NetplayService* service, bool queued, LauncherModel* model);
// The same for the footer's seam, which knows only the model.
void qel_automatch_join_model(LauncherModel* model);
void qel_netplay_automatch_modal(LauncherModel* model, const QelTheme* theme);
