// "Über das Modell": the model's guide in a window of its own, opened with F1 in the
// steering window: the rules, what each control means, and the guided experiments,
// each with "Einstellen", which sets the steering window to it and starts afresh.
#pragma once

#include "steer/scenarios.h"

class QDialog;

namespace orvalis {

class TMovePlate;

// Opens the guide beside the window, or raises it where it is open already.
void ShowModelGuide(TMovePlate& window);
// The guide's window where it is open, else null.
QDialog* ModelGuide(TMovePlate& window);
// Binds F1 in the window to ShowModelGuide.
void InstallModelGuide(TMovePlate& window);

// The tempo an experiment runs at, in frames per second: slow enough to watch the
// frames its text names.
inline constexpr int kScenarioTempoRate = 10;

// Sets the window's three scroll bars and "Märkte bewegen" to the experiment's, the
// tempo to kScenarioTempoRate, and builds the world afresh from its start value; the
// pause stays.
void StartScenario(TMovePlate& window, const TScenario& scenario);

}  // namespace orvalis
