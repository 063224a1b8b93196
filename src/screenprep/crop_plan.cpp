#include "screenprep/crop_plan.h"

#include <algorithm>

#include "screen/screen_file.h"

namespace {

constexpr long long WIDTH = SCREEN_WIDTH;
constexpr long long HEIGHT = SCREEN_HEIGHT;

// Where a point of the upright picture lies in the stored one. Coordinates run along
// pixel edges, from 0 to the width or height.
void stored_point(int orientation, long long w, long long h, long long x, long long y, long long* sx,
                  long long* sy)
{
    switch (orientation) {
    case 2: *sx = w - x; *sy = y; break;
    case 3: *sx = w - x; *sy = h - y; break;
    case 4: *sx = x; *sy = h - y; break;
    case 5: *sx = y; *sy = x; break;
    case 6: *sx = y; *sy = h - x; break;
    case 7: *sx = w - y; *sy = h - x; break;
    case 8: *sx = w - y; *sy = x; break;
    default: *sx = x; *sy = y; break;
    }
}

// Gravity as the share of the spare room left of and above the kept part: 0, 1/2 or 1.
void gravity_share(PrepareGravity gravity, int* x_halves, int* y_halves)
{
    switch (gravity) {
    case PREPARE_NORTH: *x_halves = 1; *y_halves = 0; break;
    case PREPARE_SOUTH: *x_halves = 1; *y_halves = 2; break;
    case PREPARE_EAST: *x_halves = 2; *y_halves = 1; break;
    case PREPARE_WEST: *x_halves = 0; *y_halves = 1; break;
    case PREPARE_NORTH_EAST: *x_halves = 2; *y_halves = 0; break;
    case PREPARE_NORTH_WEST: *x_halves = 0; *y_halves = 0; break;
    case PREPARE_SOUTH_EAST: *x_halves = 2; *y_halves = 2; break;
    case PREPARE_SOUTH_WEST: *x_halves = 0; *y_halves = 2; break;
    default: *x_halves = 1; *y_halves = 1; break;
    }
}

long long rounded(double value)
{
    return static_cast<long long>(value + 0.5);
}

}  // namespace

int upright_orientation(int tag)
{
    return tag >= 1 && tag <= 8 ? tag : 1;
}

CropPlan plan_crop(uint32_t stored_width, uint32_t stored_height, int orientation, PrepareFit fit,
                   PrepareGravity gravity)
{
    orientation = upright_orientation(orientation);
    const bool turned = orientation >= 5;
    const long long stored_w = stored_width;
    const long long stored_h = stored_height;
    const long long upright_w = turned ? stored_h : stored_w;
    const long long upright_h = turned ? stored_w : stored_h;

    // The part of the upright picture to keep, and the size it is scaled to.
    long long keep_w = upright_w;
    long long keep_h = upright_h;
    long long scaled_w = WIDTH;
    long long scaled_h = HEIGHT;
    if (fit == PREPARE_COVER) {
        // Cropping first, to the screen's shape, means a picture of any shape is scaled
        // straight to 320 x 200: a thin strip never becomes a vast intermediate.
        if (upright_w * HEIGHT > upright_h * WIDTH) {
            keep_w = std::clamp(rounded(double(upright_h) * WIDTH / HEIGHT), 1LL, upright_w);
        } else {
            keep_h = std::clamp(rounded(double(upright_w) * HEIGHT / WIDTH), 1LL, upright_h);
        }
    } else {
        const double scale = std::min(double(WIDTH) / upright_w, double(HEIGHT) / upright_h);
        scaled_w = std::clamp(rounded(upright_w * scale), 1LL, WIDTH);
        scaled_h = std::clamp(rounded(upright_h * scale), 1LL, HEIGHT);
    }
    int x_halves = 1;
    int y_halves = 1;
    gravity_share(gravity, &x_halves, &y_halves);
    const long long left = (upright_w - keep_w) * x_halves / 2;
    const long long top = (upright_h - keep_h) * y_halves / 2;
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stored_point(orientation, stored_w, stored_h, left, top, &x0, &y0);
    stored_point(orientation, stored_w, stored_h, left + keep_w, top + keep_h, &x1, &y1);

    CropPlan plan;
    plan.crop.left = static_cast<int>(std::min(x0, x1));
    plan.crop.top = static_cast<int>(std::min(y0, y1));
    plan.crop.width = static_cast<int>(std::max(x0, x1)) - plan.crop.left;
    plan.crop.height = static_cast<int>(std::max(y0, y1)) - plan.crop.top;
    plan.scaled_width = static_cast<int>(turned ? scaled_h : scaled_w);
    plan.scaled_height = static_cast<int>(turned ? scaled_w : scaled_h);
    // The same shares place a letterboxed picture; a covering one fills the screen.
    plan.pad_left = static_cast<int>((WIDTH - scaled_w) * x_halves / 2);
    plan.pad_top = static_cast<int>((HEIGHT - scaled_h) * y_halves / 2);
    return plan;
}
