// The model's guided experiments ("Was man ausprobieren kann"): each one a setting of the
// three scroll bars, the move switch and the random source's start value that shows one
// of the model's main behaviours, with a title and a short German text of what to watch.
// The window's guide sets them, the guide's page shows each one's picture, and the tests
// run each one headless and check that it shows what its text claims.
#pragma once

#include <cstdint>
#include <span>

namespace orvalis {

struct TScenario {
    const char* Name;   // a short ASCII name, for file names of its pictures
    const char* Title;  // German, as the guide shows it
    const char* Text;   // German: what to watch, in a sentence or three
    int ProdKost, FahrtKost, Skalen;  // scroll-bar positions
    bool Move;                        // "Märkte bewegen" ticked
    std::uint32_t Seed;               // start value of the random source
    int PictureFrame;                 // a frame that shows the behaviour well
};

std::span<const TScenario> Scenarios();

}  // namespace orvalis
