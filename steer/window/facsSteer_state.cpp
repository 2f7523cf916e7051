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

std::string TMovePlate::SaveStateBytes() { return run_->StateBytes(ProgramVersion()); }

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
    const std::uint8_t paused = World().Paused;
    const TColor color = color_;
    run_->Load(state, QDir::toNativeSeparators(path).toStdString());
    World().Paused = paused;
    SetColor(color);
    ImagePaint->update();
    if (PictureShown) PictureShown();
    Wake();
    return {};
}

}  // namespace orvalis
