/*
 * Steps the growth factor held in the shared feature match. The match is fetched anew under its
 * mutex for each step, and the redraw request and the sleep come after the lock is released, so
 * other users of the match wait only briefly.
 */
#include "texturefeatureanimationthread.h"

#include <mutex>

#include "app/simulation/analogueplastic.h"
#include "core/comparison/texturefeaturematch.h"
#include "render/scene/renderhubs.h"

void TextureFeatureAnimationThread::run() {
    AnaloguePlastic* plastic = getAnaloguePlastic();
    {
        std::lock_guard<std::mutex> lock(plastic->featureMatchMutex);
        if (!plastic->featureMatch) return;
        plastic->featureMatch->animationValue = 0.0f;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(plastic->featureMatchMutex);
            TextureFeatureMatch* match = plastic->featureMatch;
            if (!match) return;  // deleted meanwhile: nothing left to grow
            const float next = match->animationValue.load() + 0.01f;
            // Sums of 0.01 in float are inexact, so the end value is stored directly.
            if (next > 1.0f) {
                match->animationValue = 1.0f;
                break;
            }
            match->animationValue = next;
            ++steps_;
        }
        getRenderHubs()->redraw = true;
        msleep(20);
    }
    getRenderHubs()->redraw = true;
}
