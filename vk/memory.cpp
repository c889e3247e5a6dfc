// The core's memory allocator: buffers and sampled images take ranges of large blocks, one pool of
// blocks per memory type, resource kind and device-address flag. A device allocation per resource
// is slow on software devices and runs into maxMemoryAllocationCount; only render targets and
// resources too large for a block get memory of their own.
#include "vk/vkr_state.h"

#include <algorithm>
#include <mutex>

namespace vkr {
namespace {

constexpr VkDeviceSize kDefaultBlockSize = VkDeviceSize(64) << 20;

// Buffers and images are made and freed on the main thread today; the lock keeps the block lists
// whole should a worker ever make one.
std::mutex g_memoryMutex;

// Division instead of a bit mask, so the alignment need not be a power of two; 0 and 1 leave the
// value alone. 100 aligned to 64 gives 163 / 64 * 64 = 128.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// A block is a twelfth of its heap at most, so small heaps are not taken whole by one pool.
VkDeviceSize blockSizeFor(const MemoryAllocator& a, uint32_t type) {
    // A 240 MiB heap gives 20 MiB blocks, one of 768 MiB or more the full 64 MiB, and one under 12
    // MiB the floor of 1 MiB.
    const VkDeviceSize heap = a.properties.memoryHeaps[a.properties.memoryTypes[type].heapIndex].size;
    return std::clamp<VkDeviceSize>(heap / 12, VkDeviceSize(1) << 20, kDefaultBlockSize);
}

bool hostVisible(const MemoryAllocator& a, uint32_t type) {
    return a.properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
}

// Null means failure, with nothing left allocated. Host-visible memory is mapped whole and stays
// mapped, because Vulkan allows one mapping per memory object at a time and resources sharing a
// block could not each map their own range.
VkDeviceMemory allocateDeviceMemory(VkDeviceSize size, uint32_t type, const void* next, void** mapped) {
    State& s = state();
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.pNext = next;
    info.allocationSize = size;
    info.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (vkAllocateMemory(s.device, &info, nullptr, &memory) != VK_SUCCESS) return VK_NULL_HANDLE;
    *mapped = nullptr;
    if (hostVisible(s.allocator, type) && vkMapMemory(s.device, memory, 0, VK_WHOLE_SIZE, 0, mapped) != VK_SUCCESS) {
        vkFreeMemory(s.device, memory, nullptr);
        return VK_NULL_HANDLE;
    }
    return memory;
}

// First fit in the block's free list; the range is taken out of it.
bool takeRange(MemoryBlock& block, VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize& offset) {
    for (auto it = block.free.begin(); it != block.free.end(); ++it) {
        // Alignment padding counts against the range, so one that is long enough can still be
        // passed over. A free range of 100 bytes at 100, asked for 50 bytes aligned to 64, is used
        // from 128 to 178 and leaves 28 bytes before and 22 after.
        const VkDeviceSize start = alignUp(it->first, alignment);
        const VkDeviceSize end = it->first + it->second;
        if (start + size > end) continue;
        const VkDeviceSize before = start - it->first, after = end - (start + size);
        // Copied first, because erasing the node invalidates the iterator. Both leftovers go back,
        // so the padding is not lost.
        const VkDeviceSize freeStart = it->first;
        block.free.erase(it);
        if (before) block.free[freeStart] = before;
        if (after) block.free[start + size] = after;
        block.used += size;
        offset = start;
        return true;
    }
    return false;
}

// Joins the range with free neighbours, so that an unused block returns to one whole range. With
// {0: 100, 300: 50} free, giving back 200 bytes at 100 first absorbs the range at 300 (size 250),
// then extends the one at 0 to 350. Offset and size must be those takeRange worked with.
void giveRange(MemoryBlock& block, VkDeviceSize offset, VkDeviceSize size) {
    block.used -= size;
    auto next = block.free.lower_bound(offset);
    if (next != block.free.end() && offset + size == next->first) {
        size += next->second;
        next = block.free.erase(next);
    }
    if (next != block.free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == offset) {
            prev->second += size;
            return;
        }
    }
    block.free[offset] = size;
}

Allocation allocateFrom(const VkMemoryRequirements& req, uint32_t type, bool images, bool deviceAddress) {
    State& s = state();
    MemoryAllocator& a = s.allocator;
    const VkDeviceSize blockSize = blockSizeFor(a, type);
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    // Vulkan demands this flag on memory bound to a buffer whose address is taken. It covers a
    // whole block, so it has to tell pools apart.
    const void* next = deviceAddress ? &flags : nullptr;
    Allocation out;
    // With 64 MiB blocks, anything above 32 MiB gets memory of its own. What passes this test fits
    // a fresh block for sure, since its free range starts at 0 and suits any alignment; the last
    // fits call relies on that.
    if (req.size > blockSize / 2) {
        out.memory = allocateDeviceMemory(req.size, type, next, &out.mapped);
        out.size = req.size;
        return out;
    }
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    // Tries one block and fills out only on success. Slots without memory are those freeAllocation
    // has emptied. Images and buffers never share a block, so bufferImageGranularity between
    // neighbours need not be considered.
    auto fits = [&](MemoryBlock& b, uint32_t index) {
        if (!b.memory || b.type != type || b.images != images || b.deviceAddress != deviceAddress) return false;
        VkDeviceSize offset = 0;
        if (!takeRange(b, req.size, req.alignment, offset)) return false;
        out.memory = b.memory;
        out.offset = offset;
        out.size = req.size;
        out.block = index;
        out.mapped = b.mapped ? static_cast<unsigned char*>(b.mapped) + offset : nullptr;
        return true;
    };
    for (uint32_t i = 0; i < a.blocks.size(); ++i)
        if (fits(a.blocks[i], i)) return out;
    MemoryBlock block;
    block.memory = allocateDeviceMemory(blockSize, type, next, &block.mapped);
    if (!block.memory) return out;
    block.size = blockSize;
    block.type = type;
    block.images = images;
    block.deviceAddress = deviceAddress;
    block.free[0] = blockSize;
    // An emptied slot is reused before the vector grows. Allocations name their block by index, so
    // slots must not shift.
    uint32_t index = 0;
    while (index < a.blocks.size() && a.blocks[index].memory) ++index;
    if (index == a.blocks.size()) a.blocks.emplace_back();
    a.blocks[index] = std::move(block);
    fits(a.blocks[index], index);
    return out;
}

// A result without memory stands for failure: allocator not ready, no matching type or no memory
// left. A dedicated chain bypasses the blocks, since such memory may back only the resource named
// in it.
Allocation allocateResource(const VkMemoryRequirements& req, VkMemoryPropertyFlags required,
                            VkMemoryPropertyFlags preferred, bool images, bool deviceAddress, const void* dedicated) {
    State& s = state();
    if (!s.allocator.ready) return {};
    const uint32_t type = findMemoryType(s.allocator.properties, req.memoryTypeBits, required, preferred);
    if (type == UINT32_MAX) return {};
    if (dedicated) {
        Allocation out;
        out.memory = allocateDeviceMemory(req.size, type, dedicated, &out.mapped);
        out.size = req.size;
        return out;
    }
    return allocateFrom(req, type, images, deviceAddress);
}

} // namespace

uint32_t findMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                        VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
    // The first pass wants the preferred flags too, the second settles for the required ones; with
    // nothing preferred both would be equal, so the first is skipped. Bit i of typeBits admits
    // type i: 0b0110 leaves types 1 and 2, and the lowest match wins.
    for (int pass = preferred ? 0 : 1; pass < 2; ++pass) {
        const VkMemoryPropertyFlags wanted = pass == 0 ? (required | preferred) : required;
        for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
            if (!(typeBits & (1u << i))) continue;
            if ((properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
        }
    }
    return UINT32_MAX;
}

Allocation allocateForBuffer(VkBuffer buffer, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                             bool deviceAddress, VkDeviceSize minAlignment) {
    State& s = state();
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(s.device, buffer, &req);
    // Both are powers of two, so the larger one satisfies the other as well.
    req.alignment = std::max(req.alignment, minAlignment);
    Allocation memory = allocateResource(req, required, preferred, false, deviceAddress, nullptr);
    if (memory && vkBindBufferMemory(s.device, buffer, memory.memory, memory.offset) != VK_SUCCESS) {
        freeAllocation(memory);
        return {};
    }
    return memory;
}

Allocation allocateForImage(VkImage image, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                            bool dedicated) {
    State& s = state();
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(s.device, image, &req);
    VkMemoryDedicatedAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    info.image = image;
    const void* own = dedicated ? &info : nullptr;
    Allocation memory = allocateResource(req, required, preferred, true, false, own);
    // The second try drops the property wishes and takes the lowest type the image allows, so an
    // image may end up in slower memory instead of failing outright.
    if (!memory) memory = allocateResource(req, 0, 0, true, false, own);
    if (memory && vkBindImageMemory(s.device, image, memory.memory, memory.offset) != VK_SUCCESS) {
        freeAllocation(memory);
        return {};
    }
    return memory;
}

void freeAllocation(Allocation& allocation) {
    State& s = state();
    // Without a device no Vulkan call is possible, so the handle is only forgotten.
    if (!allocation.memory || !s.device) {
        allocation = {};
        return;
    }
    if (allocation.block == Allocation::kOwnMemory) {
        vkFreeMemory(s.device, allocation.memory, nullptr);
        allocation = {};
        return;
    }
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    std::vector<MemoryBlock>& blocks = s.allocator.blocks;
    // A range freed after releaseMemoryBlocks has cleared the list fails this test and is only
    // forgotten.
    if (allocation.block < blocks.size() && blocks[allocation.block].memory == allocation.memory) {
        MemoryBlock& block = blocks[allocation.block];
        giveRange(block, allocation.offset, allocation.size);
        // One empty block per pool stays for the next upload; further empty ones go back.
        if (block.used == 0) {
            const bool another = std::any_of(blocks.begin(), blocks.end(), [&](const MemoryBlock& b) {
                return &b != &block && b.memory && b.used == 0 && b.type == block.type && b.images == block.images &&
                       b.deviceAddress == block.deviceAddress;
            });
            // The slot is reset, not erased, to keep the indices held by other allocations valid.
            if (another) {
                vkFreeMemory(s.device, block.memory, nullptr);
                block = MemoryBlock{};
            }
        }
    }
    allocation = {};
}

// Frees blocks whatever is still placed in them, so those resources must be out of use by then.
// Memory outside the blocks still needs its own freeAllocation.
void releaseMemoryBlocks() {
    State& s = state();
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    for (MemoryBlock& block : s.allocator.blocks)
        if (block.memory && s.device) vkFreeMemory(s.device, block.memory, nullptr);
    s.allocator.blocks.clear();
}

} // namespace vkr
