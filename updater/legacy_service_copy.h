// The copy of the old monitor service's program that older clients kept in the client folder.
#pragma once

// Deletes <Common Files>/Zarvo/ZarvoJQClient/ZSWService.exe when it exists; nothing is logged and a
// failed delete is ignored. The client folder is held open, so a link in its place leads nowhere.
void deleteLegacyServiceCopy();
