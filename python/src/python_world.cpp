/*
 * Forwards a Python world's calls to the one run it owns, after turning the module's setup and
 * controls into the run's own types. Both constructors pass the same options, so a fresh world and
 * one taken from a saved state paint and keep shares alike.
 */
#include "python/src/python_world.h"

namespace orvalis::python {

namespace {

// Nothing looks at the picture between frames; Picture paints it on request. Every
// frame's shares are kept for a saved state.
TRun::TOptions Options() {
    TRun::TOptions o;
    o.Painting = TPainting::OnRequest;
    o.KeepShares = true;
    return o;
}

// The run takes the four controls' positions as whole numbers, so Move becomes 1 or 0.
TRunSetup SetupOf(const TWorldSetup& s) {
    return {s.Width, s.Height, s.Markets, s.Seed, {s.ProdKost, s.FahrtKost, s.Skalen, s.Move ? 1 : 0}};
}

}  // namespace

TRunControl ControlOf(TControl control) {
    switch (control) {
        case TControl::ProdKost: return TRunControl::ProdKost;
        case TControl::FahrtKost: return TRunControl::FahrtKost;
        case TControl::Skalen: return TRunControl::Skalen;
        case TControl::Move: break;
    }
    // Move breaks out to here, which leaves no path without a return.
    return TRunControl::Move;
}

TPythonWorld::TPythonWorld(const TWorldSetup& setup) : run_(SetupOf(setup), Options()) {}

TPythonWorld::TPythonWorld(const TSavedState& state, std::optional<std::uint32_t> seed)
    : run_(state, seed, Options()) {}

std::int64_t TPythonWorld::Step(std::int64_t frames, const std::function<bool()>& goOn) {
    return run_.Step(frames, goOn);
}

void TPythonWorld::Set(TControl control, int value) { run_.Set(ControlOf(control), value); }

const TBitmap& TPythonWorld::Picture() { return run_.Picture(); }

std::string TPythonWorld::StateBytes(std::string_view version) { return run_.StateBytes(version); }

}  // namespace orvalis::python
