// What the world reads of its window: the three scroll-bar positions and the move
// switch, read at the moment of use, and the picture. The window also gets the
// world's setup steps that are its own (colours and labels) at their place in the
// order. The Qt window implements this; tests and tools use TFixedSteering.
#pragma once

#include <cstdint>

#include "platform/image.h"
#include "steer/settings.h"

namespace orvalis {

class TSteering {
public:
    virtual ~TSteering() = default;

    virtual int ProdKostPosition() const = 0;   // SB_ProdKost, 1 ... 1000
    virtual int FahrtKostPosition() const = 0;  // SB_FahrtKost, 1 ... 100
    virtual int SkalenPosition() const = 0;     // SB_Skalen, 0 ... 150
    virtual bool MoveMarktChecked() const = 0;  // CB_moveMarkt ticked
    virtual TImage& ImagePaint() = 0;

    // Setup: the window's and the lower panel's colours.
    virtual void SetupColours() {}
    // Setup: the three value labels get their texts.
    virtual void SetupParameterLabels() {}
    // End of market creation: the number of markets is shown.
    virtual void ShowMarketCount(int /*count*/) {}
};

// Steering by plain values, set by whoever drives the world.
class TFixedSteering : public TSteering {
public:
    TFixedSteering() : Image(kPictureLeft, kPictureTop, kPictureWidth, kPictureHeight) {}
    TFixedSteering(int width, int height) : Image(kPictureLeft, kPictureTop, width, height) {}

    int ProdKost = kProdKostStart;
    int FahrtKost = kFahrtKostStart;
    int Skalen = kSkalenStart;
    bool Move = false;
    TImage Image;
    int MarketCountShown = -1;

    int ProdKostPosition() const override { return ProdKost; }
    int FahrtKostPosition() const override { return FahrtKost; }
    int SkalenPosition() const override { return Skalen; }
    bool MoveMarktChecked() const override { return Move; }
    TImage& ImagePaint() override { return Image; }
    void ShowMarketCount(int count) override { MarketCountShown = count; }
};

}  // namespace orvalis
