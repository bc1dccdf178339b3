/*
 * Connects the view facade to the GPU pick. An already installed pick service is kept, so repeated
 * calls do not replace it.
 */
#include "handler/viewwiring.h"

#include "handler/facadeservices.h"
#include "render/pickfbo.h"
#include "render/renderlayer.h"

void installViewServices() {
    installRenderLayer();
    FacadeServices& services = facadeServices();
    if (!services.pickPoints) {
        services.pickPoints = [](const std::vector<glm::ivec2>& points) {
            FacadePickAnswer answer;
            pickFbo* pick = getPickFbo();
            // The default answer goes back, so callers must check `answered` before using ids or
            // points.
            if (!pick) return answer;  // no view yet
            std::vector<PickPoint> request;
            request.reserve(points.size());
            for (const glm::ivec2& p : points) request.push_back(PickPoint{p.x, p.y, 1});
            PickResult result = pick->pickPoints(request);
            answer.answered = result.ok;
            answer.ids = std::move(result.ids);
            answer.points = std::move(result.points);
            return answer;
        };
    }
}
