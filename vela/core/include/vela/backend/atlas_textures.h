#pragma once
// What every sprite atlas keeps apart from its pixels: the tile of each key, and per
// texture kind a list of textures, each with its shelf packer and its count of live
// tiles. A tile goes into the newest texture of its kind that has room; when none has,
// a texture of at least 1024 x 1024 (at most 16384 on either side) is made in the most
// recently freed slot of the kind, or in a new one. A texture whose last tile is removed
// is released and its slot freed. Texture is the atlas's own texture (GPU or memory).

#include "vela/backend/atlas.h"
#include "vela/backend/shelf_packer.h"
#include "vela/error.h"
#include "vela/function_ref.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vela {

inline constexpr std::int32_t atlas_min_texture_size = 1024;
inline constexpr std::int32_t atlas_max_texture_size = 16384;

template <class Texture>
class AtlasTextures {
  public:
    // Makes a texture of the kind and size, or says why it cannot.
    using MakeTexture = FunctionRef<Result<Texture>(AtlasTextureKind, Size<std::int32_t>)>;
    // Puts the tile's pixels into its texture.
    using Upload = FunctionRef<void(Texture&, const AtlasTile&, const Bitmap&)>;

    std::optional<AtlasTile> find(const AtlasKey& key) const {
        auto it = tiles_.find(key);
        if (it == tiles_.end()) return std::nullopt;
        return it->second;
    }

    // Places the bitmap for the key, uploads it and remembers the tile.
    Result<AtlasTile> insert(const AtlasKey& key, const Bitmap& bitmap, MakeTexture make, Upload upload) {
        auto kind = key.texture_kind();
        auto placed = allocate(kind, bitmap.size, make);
        if (!placed) return fail(std::move(placed.error()));
        AtlasTile tile = *placed;
        upload(*texture(tile.texture_id), tile, bitmap);
        tiles_.insert_or_assign(key, tile);
        return tile;
    }

    // Forgets the key's tile; a texture left without tiles is released.
    void remove(const AtlasKey& key) {
        auto it = tiles_.find(key);
        if (it == tiles_.end()) return;
        AtlasTile tile = it->second;
        tiles_.erase(it);
        auto& list = lists_[index_of(tile.texture_id.kind)];
        if (tile.texture_id.index >= list.slots.size()) return;
        auto& slot = list.slots[tile.texture_id.index];
        if (!slot) return;
        slot->packer.deallocate(tile.tile_id);
        if (--slot->live_tiles == 0) {
            slot.reset();
            list.free.push_back(tile.texture_id.index);
        }
    }

    // The texture of an id; none when its slot is empty or out of range.
    Texture* texture(AtlasTextureId id) {
        auto& list = lists_[index_of(id.kind)];
        if (id.index >= list.slots.size() || !list.slots[id.index]) return nullptr;
        return &list.slots[id.index]->texture;
    }

    // Forgets every tile and releases every texture.
    void clear() {
        tiles_.clear();
        for (auto& list : lists_) {
            list.slots.clear();
            list.free.clear();
        }
    }

    std::size_t tile_count() const { return tiles_.size(); }
    // The slots of a kind, empty ones included.
    std::size_t slot_count(AtlasTextureKind kind) const { return lists_[index_of(kind)].slots.size(); }

  private:
    struct Entry {
        ShelfPacker packer;
        AtlasTextureId id;
        Texture texture;
        std::uint32_t live_tiles = 0;
    };
    struct List {
        std::vector<std::optional<Entry>> slots;
        std::vector<std::uint32_t> free;
    };

    static std::size_t index_of(AtlasTextureKind kind) { return static_cast<std::size_t>(kind) % 3; }

    static AtlasTile tile_in(const Entry& entry, const ShelfAllocation& at, Size<std::int32_t> size) {
        AtlasTile tile;
        tile.texture_id = entry.id;
        tile.tile_id = at.id;
        tile.padding = 0;
        tile.bounds = Bounds<std::int32_t>{at.origin, size};
        return tile;
    }

    Result<AtlasTile> allocate(AtlasTextureKind kind, Size<std::int32_t> size, MakeTexture make) {
        auto& list = lists_[index_of(kind)];
        for (auto slot = list.slots.rbegin(); slot != list.slots.rend(); ++slot) {
            if (!*slot) continue;
            if (auto at = (*slot)->packer.allocate(size)) {
                ++(*slot)->live_tiles;
                return tile_in(**slot, *at, size);
            }
        }
        Size<std::int32_t> texture_size{
            std::clamp(size.width, atlas_min_texture_size, atlas_max_texture_size),
            std::clamp(size.height, atlas_min_texture_size, atlas_max_texture_size)};
        auto made = make(kind, texture_size);
        if (!made) return fail("failed to allocate");
        std::uint32_t index = 0;
        if (!list.free.empty()) {
            index = list.free.back();
            list.free.pop_back();
        } else {
            index = static_cast<std::uint32_t>(list.slots.size());
            list.slots.emplace_back();
        }
        auto& entry = list.slots[index].emplace(
            Entry{ShelfPacker(texture_size), AtlasTextureId{index, kind}, std::move(*made), 0});
        auto at = entry.packer.allocate(size);
        if (!at) {
            // A rectangle larger than any texture: the new texture goes again at once, or
            // every such request would leave one more empty texture behind.
            list.slots[index].reset();
            list.free.push_back(index);
            return fail("failed to allocate");
        }
        entry.live_tiles = 1;
        return tile_in(entry, *at, size);
    }

    std::array<List, 3> lists_;
    std::unordered_map<AtlasKey, AtlasTile, AtlasKeyHash> tiles_;
};

}  // namespace vela
