// A short run of the default world without a window: prints the markets after setup
// and after a number of frames (default 200; first argument), with movement on.
#include <cstdio>
#include <cstdlib>

#include "steer/world.h"

int main(int argc, char** argv) {
    using namespace orvalis;
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
    TFixedSteering steering;
    steering.Move = true;
    TWorld world(steering);
    world.FormCreate();
    auto show = [&](long frame) {
        std::printf("frame %ld\n", frame);
        for (const auto& m : world.MarktList)
            std::printf("  market %d at (%d, %d) customers %d price %.17g\n", m->Number(), m->PositionX(),
                        m->PositionY(), m->Customers, m->Price);
    };
    show(0);
    bool done = false;
    for (long f = 1; f <= frames; ++f) world.ApplicationEvents1Idle(done);
    show(frames);
    world.FormDestroy();
    return 0;
}
