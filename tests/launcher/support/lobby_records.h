// The lobby pages' records filled from the netplay fake's scripted members, chat lines, queues,
// offers and lobby mods, for the headless page tests and the whole-program run.
#pragma once

#include <cstdio>

#include "launcher/pages/netplay/automatch.h"
#include "launcher/pages/netplay/lobby_room.h"
#include "launcher/pages/netplay/lobby_seats.h"
#include "launcher/pages/netplay/lobby_settings.h"
#include "tests/launcher/support/fake_netplay_service.h"

// Sets the fake's fill functions for members, chat lines, queues, offers and lobby mods. Each
// copies text with snprintf and "%s", which cuts a scripted string to the record's array size and
// always ends it with a terminator. fill_lobby, fill_online_player and lobby_row_id are left unset
// here.
inline void lobby_fake_fill_records(FakeNetplayService* fake) {
  fake->fill_member = [](const FakeMember& m, LobbyMember* out) {
    out->slot = m.slot;
    snprintf(out->name, sizeof(out->name), "%s", m.name.c_str());
    snprintf(out->account_id, sizeof(out->account_id), "%s", m.id.c_str());
    snprintf(out->country, sizeof(out->country), "%s", m.country.c_str());
    out->ready = m.ready;
    out->host = m.is_host;
    // Copied as it stands, so a scripted -1 (unknown) reaches the page unchanged.
    out->rtt = m.rtt_ms;
    out->local = m.is_local;
    out->spectator = m.spectator;
    out->mods_known = m.mods_known;
    out->needs_mods = m.needs_mods;
    out->needs_files = m.needs_files;
    snprintf(out->needed_features, sizeof(out->needed_features), "%s", m.needed_features.c_str());
  };
  // Captures the fake's pointer, so the fake must outlive this function.
  fake->fill_chat_line = [fake](const FakeChatLine& line, NetplayChatLine* out) {
    snprintf(out->name, sizeof(out->name), "%s", line.author.c_str());
    snprintf(out->account_id, sizeof(out->account_id), "%s", line.author_id.c_str());
    snprintf(out->message_id, sizeof(out->message_id), "%s", line.message_id.c_str());
    snprintf(out->text, sizeof(out->text), "%s", line.text.c_str());
    out->system = line.system;
    out->mine = line.mine;
    // The serial is the line's position in fake->chat counted from 1, found by address difference:
    // chat[2] gets serial 3. It holds only when the line is an element of fake->chat.
    out->serial = (int32_t)(&line - fake->chat.data()) + 1;
  };
  // Only the id and name are copied; players and waiting stay as the record had them.
  fake->fill_queue = [](const FakeQueue& q, NetplayQueue* out) {
    snprintf(out->id, sizeof(out->id), "%s", q.id.c_str());
    snprintf(out->label, sizeof(out->label), "%s", q.name.c_str());
  };
  fake->fill_offer = [](const FakeMatchOffer& o, MatchOffer* out) {
    snprintf(out->opponent, sizeof(out->opponent), "%s", o.opponent.c_str());
    snprintf(out->country, sizeof(out->country), "%s", o.country.c_str());
    out->latency = o.latency_ms;
    out->seconds_left = o.seconds_left;
  };
  // The fake's progress field is not copied into the record.
  fake->fill_lobby_mod = [](const FakeLobbyMod& m, LobbyMod* out) {
    snprintf(out->package_id, sizeof(out->package_id), "%s", m.id.c_str());
    snprintf(out->name, sizeof(out->name), "%s", m.name.c_str());
    snprintf(out->version, sizeof(out->version), "%s", m.version.c_str());
    snprintf(out->status, sizeof(out->status), "%s", m.status.c_str());
    snprintf(out->feature_ids, sizeof(out->feature_ids), "%s", m.feature_ids.c_str());
    out->installed = m.installed;
  };
}
