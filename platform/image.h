// The picture control as the world sees it: a placement in its parent, a bitmap of the
// control's size that is made the first time its canvas is used, and a request to
// repaint. A window shows the bitmap; without a window nobody does.
#pragma once

#include <functional>
#include <memory>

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

    // The canvas of the picture's bitmap; the first call makes the bitmap, white,
    // with the control's width and height.
    TCanvas& Canvas() { return Picture().Canvas(); }
    TBitmap& Picture() {
        if (!picture_) picture_ = std::make_unique<TBitmap>(Width, Height);
        return *picture_;
    }
    bool HasPicture() const { return picture_ != nullptr; }

    // Marks the picture for repainting; the window repaints it once the current
    // handler has returned.
    void Invalidate() {
        if (OnInvalidate) OnInvalidate();
    }
    std::function<void()> OnInvalidate;

private:
    std::unique_ptr<TBitmap> picture_;
};

}  // namespace orvalis
