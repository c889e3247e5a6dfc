// Buffers, images, render-target images and layout barriers; their memory comes from the core's
// allocator (memory.cpp).
#include "vk/vkr_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vkr {
namespace {

// The memory goes last: once its range is back in a block, another resource may be placed there.
// With no device left only the struct is deleted. The handle is tested because createBuffer also
// calls this on a half-made buffer.
void freeBufferNow(Buffer* b) {
    VkDevice device = state().device;
    if (b && device) {
        if (b->buffer) vkDestroyBuffer(device, b->buffer, nullptr);
        freeAllocation(b->allocation);
    }
    delete b;
}

void freeImageNow(Image* image) {
    VkDevice device = state().device;
    if (image && device) {
        if (image->view) vkDestroyImageView(device, image->view, nullptr);
        if (image->image) vkDestroyImage(device, image->image, nullptr);
        freeAllocation(image->allocation);
    }
    delete image;
}

} // namespace

// Null stands for failure. A host-visible buffer is written through its mapping; a device-local
// one gets its data from a second, host-visible buffer by a recorded copy. Without data the
// contents are undefined until the caller fills them.
Buffer* createBuffer(uint64_t size, uint32_t usage, const void* data, bool hostVisible, uint64_t minAlignment) {
    State& s = state();
    if (!s.active || size == 0) return nullptr;
    auto* b = new Buffer;
    b->size = size;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    // A device-local buffer is filled by a copy, so the transfer usage is added whatever the
    // caller asked for.
    info.usage = usage | (hostVisible ? 0u : uint32_t(VK_BUFFER_USAGE_TRANSFER_DST_BIT));
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult result = vkCreateBuffer(s.device, &info, nullptr, &b->buffer);
    if (result != VK_SUCCESS) b->buffer = VK_NULL_HANDLE;
    if (result == VK_SUCCESS) {
        const bool address = s.bufferDeviceAddressEnabled && (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT);
        // Host-visible memory must also be coherent, so the memcpy below needs no flush.
        // Device-local is just a preference in both cases: if no allowed type offers it, another
        // is taken.
        b->allocation = hostVisible
                            ? allocateForBuffer(b->buffer,
                                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                                VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, address, minAlignment)
                            : allocateForBuffer(b->buffer, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, address, minAlignment);
        if (!b->allocation) result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
        // Device-local memory can be host-visible too and is then mapped by the allocator; the
        // pointer is held back, so that mapped is set only for buffers asked for as host-visible.
        b->mapped = hostVisible ? b->allocation.mapped : nullptr;
        if (b->allocation && hostVisible && !b->mapped) result = VK_ERROR_MEMORY_MAP_FAILED;
    }
    if (!check(result, "vmaCreateBuffer")) {
        freeBufferNow(b);
        return nullptr;
    }
    if (!data) return b;
    if (hostVisible) {
        std::memcpy(b->mapped, data, size_t(size));
        return b;
    }
    // The recursion ends after one step, because a host-visible buffer returns right after the
    // memcpy.
    Buffer* staging = createBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, data, true);
    if (!staging) {
        destroyBuffer(b);
        return nullptr;
    }
    runUpload([&](VkCommandBuffer cmd) {
        VkBufferCopy copy{0, 0, size};
        vkCmdCopyBuffer(cmd, staging->buffer, b->buffer, 1, &copy);
        // Without this barrier later draws could fetch indices, attributes or uniforms before the
        // copied bytes are visible to them.
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask =
            VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                             0, 1, &barrier, 0, nullptr, 0, nullptr);
    });
    destroyBuffer(staging);
    return b;
}

// The struct is deleted by the deferred call, not here, yet the caller must not touch it again.
// Without a device nothing is deferred and no Vulkan call is made.
void destroyBuffer(Buffer* buffer) {
    if (!buffer) return;
    if (!state().device) {
        delete buffer;
        return;
    }
    deferDestroy([buffer] { freeBufferNow(buffer); });
}

// Halves the longer side until it is 1, so the count covers the full chain. For 300 x 200 the
// sides 300, 150, 75, 37, 18, 9, 4, 2, 1 give 9 levels.
uint32_t mipLevelCount(int width, int height) {
    int side = std::max(width, height);
    if (side <= 1) return 1;
    uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

namespace {

// An empty image of 4-byte texels with one level, or room for a mip chain made by blits once its
// first level is filled.
Image* makeImage(int width, int height, VkFormat format, bool mips) {
    State& s = state();
    if (!s.active || width <= 0 || height <= 0) return nullptr;
    auto* image = new Image;
    image->width = width;
    image->height = height;
    image->mipLevels = mips ? mipLevelCount(width, height) : 1;

    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {uint32_t(width), uint32_t(height), 1};
    info.mipLevels = image->mipLevels;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Each level but the last is the source of a blit in recordFinish, hence the extra transfer
    // usage when there is more than one.
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 (image->mipLevels > 1 ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult result = vkCreateImage(s.device, &info, nullptr, &image->image);
    if (result != VK_SUCCESS) image->image = VK_NULL_HANDLE;
    if (result == VK_SUCCESS) {
        image->allocation = allocateForImage(image->image, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, false);
        if (!image->allocation) result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    if (!check(result, "Textur")) {
        freeImageNow(image);
        return nullptr;
    }
    image->view = createImageView(image->image, format, VK_IMAGE_ASPECT_COLOR_BIT, image->mipLevels);
    return image;
}

// Vulkan's rule for level sizes: halve, round down, never below 1. A side of 5 gives 5, 2, 1, 1.
int levelSide(int side, int level) { return std::max(side >> level, 1); }

// Copies rows of one level from staging; the first band of the first level also makes every level
// writable.
void recordRows(VkCommandBuffer cmd, const Image* image, const Buffer* staging, int level, int firstRow, int rows) {
    // UNDEFINED discards the contents, so this band has to come first, and sending it again would
    // drop rows and levels already copied. An image loaded in bands 0..127 and 128..255 gets the
    // barrier with the first one only.
    if (level == 0 && firstRow == 0)
        imageBarrier(cmd, image->image, 0, image->mipLevels, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // Row length and image height stay 0, which tells Vulkan that the rows are tightly packed.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(level), 0, 1};
    copy.imageOffset = {0, firstRow, 0};
    copy.imageExtent = {uint32_t(levelSide(image->width, level)), uint32_t(rows), 1};
    vkCmdCopyBufferToImage(cmd, staging->buffer, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
}

// Makes the mip chain from the filled first level and every level readable by shaders.
void recordFinish(VkCommandBuffer cmd, const Image* image) {
    // Expects the levels in TRANSFER_DST layout with level 0 filled. Each step turns level i - 1
    // into the source, blits it into level i and then releases it to shaders. The last level is
    // never a source, so it is moved straight over after the loop; with one level only that last
    // barrier runs.
    const uint32_t levels = image->mipLevels;
    int32_t w = image->width, h = image->height;
    for (uint32_t i = 1; i < levels; ++i) {
        imageBarrier(cmd, image->image, i - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT);
        // Must match the sizes Vulkan gave the levels, or the blit would leave its target partly
        // unfilled or reach outside it. 5 x 3 goes to 2 x 1 and then 1 x 1, the three levels
        // mipLevelCount counts.
        const int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 1};
        blit.srcOffsets[1] = {w, h, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
        blit.dstOffsets[1] = {nw, nh, 1};
        vkCmdBlitImage(cmd, image->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image->image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        imageBarrier(cmd, image->image, i - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        w = nw;
        h = nh;
    }
    imageBarrier(cmd, image->image, levels - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
}

// Sized by the level's width: 64 rows of level 2 in a 1024-wide image take 256 * 64 * 4 = 65536
// bytes, and that many are read from texels. The 64-bit factors keep large images from overflowing
// int.
Buffer* stagingOf(const Image* image, int level, const void* texels, int rows) {
    return createBuffer(uint64_t(levelSide(image->width, level)) * uint64_t(rows) * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                        texels, true);
}

// One level (or a mip chain made by blits) of 4-byte texels, in one upload.
Image* createImageOf(const void* texels, int width, int height, VkFormat format, bool mips) {
    if (!texels) return nullptr;
    Image* image = makeImage(width, height, format, mips);
    if (!image) return nullptr;
    Buffer* staging = stagingOf(image, 0, texels, height);
    if (!staging) {
        destroyImage(image);
        return nullptr;
    }
    runUpload([&](VkCommandBuffer cmd) {
        recordRows(cmd, image, staging, 0, 0, height);
        recordFinish(cmd, image);
    });
    destroyBuffer(staging);
    return image;
}

// With the sRGB format filtering happens in linear light, both when sampling and in the mip blits;
// UNORM values are filtered as stored.
VkFormat rgbaFormat(bool srgbMip) { return srgbMip ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM; }

} // namespace

// If the device cannot filter sRGB linearly, the image keeps that format but gets one level.
Image* createImage(const unsigned char* rgba, int width, int height, bool srgbMip) {
    return createImageOf(rgba, width, height, rgbaFormat(srgbMip), srgbMip && state().linearFilterSrgb);
}

// Starts the piecewise way: beginImage, then imageRows with level 0 from row 0, then the other
// bands and levels, and finishImage at the end. Until then the image must not be sampled.
Image* beginImage(int width, int height, bool srgbMip) {
    return makeImage(width, height, rgbaFormat(srgbMip), srgbMip && state().linearFilterSrgb);
}

bool imageRows(Image* image, int level, const unsigned char* rgba, int firstRow, int rows) {
    if (!image || !rgba || level < 0 || firstRow < 0 || rows <= 0) return false;
    // A device that cannot filter the picture's format keeps its first level only.
    if (uint32_t(level) >= image->mipLevels) return true;
    // Bands are measured against the level, not the full image: level 1 of a 256-high image takes
    // rows 0..127. The level test above also keeps the shift in levelSide within range.
    if (firstRow + rows > levelSide(image->height, level)) return false;
    Buffer* staging = stagingOf(image, level, rgba, rows);
    if (!staging) return false;
    runUpload([&](VkCommandBuffer cmd) { recordRows(cmd, image, staging, level, firstRow, rows); });
    destroyBuffer(staging);
    return true;
}

// Makes no blits, unlike recordFinish, so levels beyond the first must have come through
// imageRows. It expects them in TRANSFER_DST layout, which the band at level 0, row 0 sets up.
void finishImage(Image* image) {
    if (!image) return;
    runUpload([&](VkCommandBuffer cmd) {
        imageBarrier(cmd, image->image, 0, image->mipLevels, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    });
}

Image* createFloatImage(const float* values, int width, int height) {
    // Filtering single floats is optional in Vulkan: without it the caller reads its colours instead.
    VkFormatProperties props{};
    // With no physical device props stays zero, and the result is null as well.
    if (state().physicalDevice) vkGetPhysicalDeviceFormatProperties(state().physicalDevice, VK_FORMAT_R32_SFLOAT, &props);
    if (!(props.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)) return nullptr;
    return createImageOf(values, width, height, VK_FORMAT_R32_SFLOAT, false);
}

void destroyImage(Image* image) {
    if (!image) return;
    if (!state().device) {
        delete image;
        return;
    }
    deferDestroy([image] { freeImageNow(image); });
}

// Gives back either a complete image, view included, or null. The new image has no contents and is
// in UNDEFINED layout until a transition is recorded.
GpuImage* createGpuImage(int width, int height, VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect) {
    State& s = state();
    if (!s.active || width <= 0 || height <= 0) return nullptr;
    auto* image = new GpuImage;
    image->width = width;
    image->height = height;
    image->format = format;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {uint32_t(width), uint32_t(height), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult result = vkCreateImage(s.device, &info, nullptr, &image->image);
    if (result != VK_SUCCESS) image->image = VK_NULL_HANDLE;
    if (result == VK_SUCCESS) {
        image->allocation = allocateForImage(image->image, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, true);
        if (!image->allocation) result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    if (!check(result, "GpuImage")) {
        destroyGpuImage(image);
        return nullptr;
    }
    // A copy of the handle; freeing goes through allocation alone.
    image->memory = image->allocation.memory;
    image->view = createImageView(image->image, format, aspect, 1);
    if (!image->view) {
        destroyGpuImage(image);
        return nullptr;
    }
    return image;
}

// Destroys at once, unlike destroyImage, so the GPU must have finished with the image before the
// call. The null tests let createGpuImage use it on half-made images.
void destroyGpuImage(GpuImage* image) {
    if (!image) return;
    VkDevice device = state().device;
    if (device) {
        if (image->view) vkDestroyImageView(device, image->view, nullptr);
        if (image->image) vkDestroyImage(device, image->image, nullptr);
        freeAllocation(image->allocation);
    }
    delete image;
}

// Shows the given number of levels from level 0 on, in one layer. Null comes back for a missing
// device or image as well as for a failed call.
VkImageView createImageView(VkImage image, VkFormat format, VkImageAspectFlags aspect, uint32_t levels) {
    if (!state().device || !image) return VK_NULL_HANDLE;
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    info.subresourceRange = {aspect, 0, levels, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    if (!check(vkCreateImageView(state().device, &info, nullptr, &view), "vkCreateImageView")) return VK_NULL_HANDLE;
    return view;
}

// Keeps no track of the layout, so callers must know the current one. It names the colour aspect
// and one layer; depth images go through transitionImage.
void imageBarrier(VkCommandBuffer cmd, VkImage image, uint32_t baseLevel, uint32_t levelCount, VkImageLayout oldLayout,
                  VkImageLayout newLayout, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                  VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, baseLevel, levelCount, 0, 1};
    vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void transitionImage(VkCommandBuffer cmd, GpuImage* image, VkImageLayout newLayout, VkPipelineStageFlags srcStage,
                     VkPipelineStageFlags dstStage, VkAccessFlags srcAccess, VkAccessFlags dstAccess) {
    if (!image) return;
    // An image already in the wanted layout gets no barrier, and so no ordering between two uses
    // in that layout.
    if (cmd && image->image && image->layout != newLayout) {
        VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
        if (image->format == state().depthFormat || image->format == VK_FORMAT_D32_SFLOAT ||
            image->format == VK_FORMAT_D24_UNORM_S8_UINT) {
            aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
            // Vulkan by default wants both aspects named when a combined depth-stencil image
            // changes layout.
            if (image->format == VK_FORMAT_D24_UNORM_S8_UINT) aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
        }
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = srcAccess;
        barrier.dstAccessMask = dstAccess;
        barrier.oldLayout = image->layout;
        barrier.newLayout = newLayout;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image->image;
        barrier.subresourceRange = {aspect, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    }
    // Follows recording, not execution, so command buffers have to be submitted in the order they
    // were recorded. With a null cmd only this field changes.
    image->layout = newLayout;
}

} // namespace vkr
