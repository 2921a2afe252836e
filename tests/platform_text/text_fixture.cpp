/*
 * Reads the CJK font, packs it into a bundle in a temporary folder and hands out the font loaded
 * from there. The bytes and the font handle are function statics, so tests share one font and
 * later calls return at once while the handle is alive.
 */
#include "text_fixture.h"

#include "bundle_fixtures.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/bundle_writer.h"

namespace gs::test {

const std::vector<uint8_t>& CjkFontBytes() {
    static const std::vector<uint8_t> bytes = ReadFile(GS_CJK_FONT);
    return bytes;
}

Font* PackedCjkFont() {
    static TempDir dir;
    static Handle<Font> font;
    if (Font* f = font.Get()) return f;
    const std::string path = (dir / "cjk").string();
    BundleWriter writer("fonts/cjk");
    writer.AddAsset("assets/fonts/wqy-microhei.ttc", bundle_format::EntryType::Font, CjkFontBytes());
    writer.WriteFile(path, true);
    // The bundle can still be loaded after its font is gone, so it is unloaded before the new file
    // is loaded under the same name.
    for (Bundle* b : Bundle::GetAllLoadedBundles())
        if (b->GetName() == "fonts/cjk") b->Unload(true);
    Bundle* bundle = Bundle::LoadFromFile(path, 8);
    font = bundle->LoadAsset<Font>("wqy-microhei.ttc");
    return font.Get();
}

}  // namespace gs::test
