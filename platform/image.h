// The picture control as the world sees it: a placement in its parent, a bitmap of the
// control's size that is made the first time it is used, and a request to repaint. A
// window shows the bitmap; without a window nobody does.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/bitmap.h"

namespace orvalis {

class TImage {
public:
    TImage() = default;
    TImage(int left, int top, int width, int height)
        : Left(left), Top(top), Width(width), Height(height) {}

    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    // The canvas of the picture's bitmap. The first call to either makes the bitmap,
    // white, with the control's width and height, and does the painting left for it
    // (PaintWhenMade) in the order it was given.
    TCanvas& Canvas() { return Picture().Canvas(); }
    TBitmap& Picture() {
        if (!picture_) Make();
        return *picture_;
    }
    // Whether the bitmap is made.
    bool HasPicture() const { return picture_ != nullptr; }
    // Whether anything is painted on the picture, or left to be painted once it is made.
    bool Painted() const { return picture_ != nullptr || !owed_.empty(); }

    // A painting on the picture: done now where the bitmap is made; otherwise left
    // until it is, so that a picture nobody reads never takes its pixels' memory
    // and whoever reads it finds every painting done.
    using TPainter = std::function<void(TBitmap&)>;
    void PaintWhenMade(TPainter paint) {
        if (picture_)
            paint(*picture_);
        else
            owed_.push_back(std::move(paint));
    }

    // Marks the picture for repainting; the window repaints it once the current
    // handler has returned.
    void Invalidate() {
        if (OnInvalidate) OnInvalidate();
    }
    std::function<void()> OnInvalidate;

private:
    void Make() {
        picture_ = std::make_unique<TBitmap>(Width, Height);
        std::vector<TPainter> owed = std::move(owed_);
        owed_.clear();
        for (TPainter& paint : owed) paint(*picture_);
    }

    std::unique_ptr<TBitmap> picture_;
    std::vector<TPainter> owed_;
};

}  // namespace orvalis
