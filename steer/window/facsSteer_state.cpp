// Saving the window's world as a state, and going on from a saved one.
#include <QCheckBox>
#include <QDir>

#include "steer/state.h"
#include "steer/window/auswertung.h"
#include "steer/window/controls.h"
#include "steer/window/facsSteer.h"
#include "steer/window/scrollbar.h"
#include "steer/outputs/state_input.h"

namespace orvalis {

std::string TMovePlate::SaveStateBytes() {
    // Saved as the batch tool saves it: running, its frames painting on request (a
    // window that loads the state paints every frame again, and either goes on
    // exactly).
    const std::uint8_t paused = world_.Paused;
    const TPainting painting = world_.Painting;
    world_.Paused = 0;
    world_.Painting = TPainting::OnRequest;
    std::string bytes = SaveState(world_, ControlsOf(*steering_), std::int64_t(framesRun_), ProgramVersion(),
                                  false, record_.Shares());
    world_.Paused = paused;
    world_.Painting = painting;
    return bytes;
}

QString TMovePlate::LoadState(const TSavedState& state, const QString& path) {
    const TImage& picture = ImagePaint->Picture();
    if (state.Width != picture.Width || state.Height != picture.Height)
        return QStringLiteral("das Bild des Zustands (%1 × %2) passt nicht in das Fenster (%3 × %4)")
            .arg(state.Width)
            .arg(state.Height)
            .arg(picture.Width)
            .arg(picture.Height);
    // The controls first: their changes go into the record that is left behind.
    SB_ProdKost->SetPosition(state.Controls.ProdKost);
    SB_FahrtKost->SetPosition(state.Controls.FahrtKost);
    SB_Skalen->SetPosition(state.Controls.Skalen);
    CB_moveMarkt->setChecked(state.Controls.Move);
    const std::uint8_t paused = world_.Paused;
    const TColor color = color_;
    world_.SetMarketCount(state.MarketCount);
    RestoreState(state, world_);
    world_.Paused = paused;
    world_.Painting = TPainting::EveryFrame;
    SetColor(color);
    framesRun_ = std::uint64_t(state.Frame);
    const TControlPositions start{SB_ProdKost->Position(), SB_FahrtKost->Position(), SB_Skalen->Position(),
                                  steering_->MoveMarktChecked() ? 1 : 0};
    record_.StartLoaded(world_, QDir::toNativeSeparators(path).toStdString(), state.Frame, start,
                        state.HasHistory ? &state.History : nullptr);
    ImagePaint->update();
    if (PictureShown) PictureShown();
    Wake();
    return {};
}

}  // namespace orvalis
