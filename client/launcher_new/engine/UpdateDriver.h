// The update driver: the update thread, the server-list download, the start
// of each version step and its thread, the patch base address, the game
// start and the hand-over to the emergency updater.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ServerList.h"
#include "UpdateWindow.h"

class UpdateContext;

unsigned __stdcall UpdateThread(void* context);
[[nodiscard]] bool DownloadServerList(UpdateContext& run);
// Outside web mode, once the area list is in: the buttons of the areas with
// servers, and the player's area when it is one of them (any number: the
// step's base address is looked up by it), else the first shown.
AreaChoice ChooseAreas(const std::vector<AreaInfo>& areas, int32_t selected);
void ShowAreaButtons(UpdateContext& run);
// GUI thread (WM_RUN_VERSION_UPDATE): checks, then the step thread.
void StartVersionUpdate(UpdateContext& run, int32_t bigArea);
unsigned __stdcall UpdateCheckThread(void* context);
void RunVersionUpdate(UpdateContext& run);
// The pair downloaded into the patch folder applied to the client (its loose
// files and deletes, then its pack entries); the folder is emptied after.
[[nodiscard]] bool ApplyDownloadedPatch(UpdateContext& run, bool microClient);
// Chosen once per run; a missing address ends the process (text 20), and
// false comes back only where that end is only observed (tests).
[[nodiscard]] bool GetPatchBaseUrl(UpdateContext& run, std::string* url);
[[nodiscard]] bool StartGameClient(UpdateContext& run);
[[nodiscard]] bool StartLauncherSelfUpdate(UpdateContext& run);
