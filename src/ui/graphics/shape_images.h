#pragma once
// Images with a generated mesh: a disc or sector (CircleImage), a rounded
// rectangle (RoundRectangleImage), a polygon around the centre
// (CustomImage) and the area under a line chart (BrokenLineImage). They
// keep everything else of UiImage (sprite, colour, material, raycasting);
// the sprite's outer UV rectangle is mapped over the whole rect.
//
// Setting a field only stores it: call SetVerticesDirty() to see the
// change. The mesh is rebuilt from an empty builder each time.
#include <cstdint>
#include <vector>

#include "platform/ui/ui_image.h"

namespace gs {

// Values every shape reads afresh on each rebuild.
struct ShapeFrame {
    float W = 0, H = 0;     // rect size
    float px = 0, py = 0;   // pivot
    Vector2 C;              // rect centre in local space
    Vector4 uv;             // uMin, vMin, uMax, vMax
    Vector2 R;              // UV units per local unit
    Color32 color;
};

class CircleImage : public UiImage {
public:
    const char* TypeName() const override { return "CircleImage"; }
    int32_t Segements() const { return segements; }
    void SetSegements(int32_t v) { segements = v; }
    float FillPercent() const { return fillPercent; }
    void SetFillPercent(float v) { fillPercent = v; }

protected:
    void OnPopulateMesh(MeshBuilder& vh) override;

private:
    friend void RegisterShapeImageComponents();
    int32_t segements = 40;
    float fillPercent = 1.0f;
};

class RoundRectangleImage : public UiImage {
public:
    const char* TypeName() const override { return "RoundRectangleImage"; }
    int32_t segements = 10;
    int32_t roundRectangleRadius = 1;
    float fillPercent = 1.0f;

protected:
    void OnPopulateMesh(MeshBuilder& vh) override;
};

class CustomImage : public UiImage {
public:
    const char* TypeName() const override { return "CustomImage"; }
    // The live outline: fractions of the rect size from its centre.
    std::vector<Vector2>& AllPoints() { return allPoints; }
    const std::vector<Vector2>& AllPoints() const { return allPoints; }

protected:
    void OnPopulateMesh(MeshBuilder& vh) override;

private:
    friend void RegisterShapeImageComponents();
    std::vector<Vector2> allPoints;
};

class BrokenLineImage : public UiImage {
public:
    const char* TypeName() const override { return "BrokenLineImage"; }
    float Width() const { return width; }
    void SetWidth(float v) { width = v; }
    float Height() const { return height; }
    void SetHeight(float v) { height = v; }
    // The live chart points in axis units.
    std::vector<Vector2>& AllPoints() { return allPoints; }
    const std::vector<Vector2>& AllPoints() const { return allPoints; }

protected:
    void OnPopulateMesh(MeshBuilder& vh) override;

private:
    friend void RegisterShapeImageComponents();
    float width = 0;
    float height = 0;
    std::vector<Vector2> allPoints;
};

// Registers the four shapes with the component registry.
void RegisterShapeImageComponents();

}  // namespace gs
