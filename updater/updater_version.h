// The version text of the updater library and of both programs.
#pragma once

inline constexpr char kZarvoJQUpdaterVersion[] = "6.4.0.40";
