/*
 * Binds the serialised members of Animation to their keys in prefab and scene data.
 * animation_codec.h is included for the Codec specialisations that the clips field needs.
 */
#include "platform/animation/animation_components.h"

#include "platform/animation/animation.h"
#include "platform/animation/animation_codec.h"
#include "platform/scene/component_registry.h"

namespace gs {

void RegisterAnimationComponents() {
    scene::ComponentRegistry::Instance()
        .Register<Animation>("Animation")
        .Field("clips", &Animation::clips)
        .Field("clip", &Animation::clip)
        .Field("playAutomatically", &Animation::playAutomatically)
        .Field("speed", &Animation::speed);
}

}  // namespace gs
