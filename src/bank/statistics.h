// The bank's policies and the patron's own figures for today.
#pragma once

namespace horavel {

struct Visit;

void ShowStatistics(Visit& visit);

inline constexpr const char* kStatisticsBanner = "Welcome to Horavel, the time bank of this BBS";

}  // namespace horavel
