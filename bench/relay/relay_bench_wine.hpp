#pragma once
// relay_bench --wine: the Windows relay (padrelay_vds.exe, the virtual pad linked in place of
// hidapi) under Wine: CPU idle and pulsing, for the program and for the prefix's wineserver, which
// does the waiting for it; rewrite-to-report latency; peak memory. Information beside the Linux
// figures of the same machine; no targets.

#include <string>

int run_wine_bench(bool quick, const std::string& bus);
