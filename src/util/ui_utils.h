#pragma once
// UIUtils: static helpers for scene nodes, UI coordinates, textures, screen
// capture and the one shared grey UI material. Main thread only.
//
// Textures and sprites the helpers create are the caller's: destroy them
// with Object::Destroy (or DestroyImmediate) when done; those still alive
// when the engine shuts down are freed with it. Nodes belong to the scene.
#include <functional>
#include <optional>
#include <string>

#include "platform/bundle/assets.h"
#include "platform/core/frame_routine.h"
#include "platform/core/math.h"
#include "platform/core/scene_node.h"
#include "platform/render/material.h"

namespace gs {

class Camera;
class Canvas;
class UiImage;
class UiRawImage;
class UiRect;

class UIUtils {
public:
    static constexpr const char* kGrayShaderName = "Custom/UI-Gray";
    static constexpr const char* kRectInCanvasError = "Error! Get LayoutRect rect in canvas fail.";
    static constexpr const char* kRawImageMissing = "RowImage或Camera不存在！";

    // ------------------------------------------------------------ nodes

    // A new node named `name` (absent: "SceneNode") under `parent` (null: a
    // root of the active scene), keeping its local values, then placed at
    // the local position and local rotation angles (degrees).
    static SceneNode* CreateSceneItem(SceneNode* parent, const std::optional<std::string>& name,
                                      Vector3 localPosition = {}, Vector3 localEulerAngles = {});
    // The same with a new component of type T on the node, which is
    // returned; the default name is the component's type name.
    template <class T>
    static T* CreateSceneItem(SceneNode* parent, const std::optional<std::string>& name, Vector3 localPosition = {},
                              Vector3 localEulerAngles = {}) {
        SceneNode* node = CreateSceneItem(parent, name, localPosition, localEulerAngles);
        T* component = node->AddComponent<T>();
        if (!name) node->SetName(component->TypeName());
        return component;
    }
    // Nothing unless `go` has a UiRect. Attaches it under `parent` keeping
    // its world placement, then local position 0 and local scale 1. Without
    // a template: size delta 0, local position 0, both corner offsets 0.
    // With a template that has a UiRect: its size delta, local position,
    // upper-right offset and lower-left offset, in that order.
    static void AttachAndReset(SceneNode* go, SceneNode* parent, SceneNode* templateNode = nullptr);
    // Destroys the direct children, last to first (at the end of the frame).
    static void DestroyChildren(SceneNode* parent);
    // Each direct child, first to last.
    static void SetAllChildrenActive(SceneNode* node, bool active);
    // The node, then each direct child (grandchildren keep theirs).
    static void SetAllChildrenLayer(SceneNode* node, int layer);
    // A null node is ignored.
    static void SetActive(SceneNode* node, bool active);
    // Deactivates the node, takes (or adds) its UiImage, sets the sprite,
    // sizes the image to the sprite, activates the node again.
    static UiImage* AddImage(SceneNode* node, Sprite* sprite);

    // ------------------------------------------------------------ UI coordinates

    // The element's rect in the canvas's local space: its world position
    // (x, y) taken as a screen point and mapped through the canvas's
    // worldCamera, less pivot times size. Throws std::runtime_error with
    // kRectInCanvasError when the point cannot be mapped.
    static Rect GetRectInCanvas(const Canvas* canvas, const UiRect* rect);
    // The screen point (x, y) in the canvas rect's local space; (0, 0) when
    // it cannot be mapped.
    static Vector2 ScreenPointToLocalPoint(const Canvas* canvas, Vector3 screenPosition);
    // (cos a, sin a), a = degrees * 0.017453292, normalised.
    static Vector2 AngleToVector2D(float angle);
    // The unsigned angle between the vectors in degrees (0 ... 180),
    // negative when turning from `from` to `to` is counter-clockwise.
    static float VectorAngle(Vector2 from, Vector2 to);

    // ------------------------------------------------------------ textures

    // Bilinear resampling by a factor: ceil(w*s) x ceil(h*s), step 1/s.
    static Texture2D* ScaleTextureBilinear(const Texture2D* originalTexture, float scaleFactor);
    // Bilinear resampling to ceil(size.x) x ceil(size.y), step w/size.x and
    // h/size.y.
    static Texture2D* SizeTextureBilinear(const Texture2D* originalTexture, Vector2 size);
    // Nearest-neighbour rotation about the centre; same size, corners that
    // map outside the source transparent.
    static Texture2D* RotateTexture(const Texture2D* texture, float eulerAngles);
    // A sprite over the whole texture, pivot (0, 0); null for null.
    static Sprite* TextureToSprite(Texture2D* texture);
    // A temporary render texture of the raw image's rect size for the camera
    // to draw into and the raw image to show. Logs kRawImageMissing (into
    // the log buffer too) and does nothing when either is missing.
    static void GetCameraRawImage(UiRawImage*& img, Camera* camera, int depth, int format);
    // The shared grey material, made on first use; null (with the log line
    // "null") while the shader cannot be found.
    static Material* GetGrayMat();
    static void SetUIGray(UiImage* img);
    static void RecoveryUIFromGray(UiImage* img);

    // ------------------------------------------------------------ screen capture

    // A (whole) width x height RGB24 texture without mipmaps holding the
    // rectangle of the screen (pixels, origin lower-left) at `destination`.
    static Texture2D* PrintScreen(Rect rect, Vector2 destination);
    using TextureCallback = std::function<void(Texture2D*)>;
    // At the end of this frame: the capture, handed to the callback. The
    // rectangle (0, 0, 0, 0) means the whole screen. Runs on `mono`.
    static void PrintScreenNextFrame(Component* mono, TextureCallback callback, Rect rect, Vector2 destination);
    static FrameRoutine PrintScreenAc(Rect rect, TextureCallback callback, Vector2 destination);

    // The resampling itself on RGBA8 pixels (rows bottom to top): exposed
    // for the benchmarks and tests.
    static void Bilinear(const uint8_t* src, int w, int h, uint8_t* dst, int tw, int th, float rx, float ry);
};

}  // namespace gs
