/*
 * Turns a parsed XML root element into a state tree with the canonical root type.
 */
#include "StateTree.h"

namespace krel
{
using namespace juce;

namespace StateTree
{
ValueTree fromRootElement (const XmlElement& xml)
{
    if (! xml.getTagName().equalsIgnoreCase (rootType.toString()))
        return {};

    const auto asRead = ValueTree::fromXml (xml);
    if (! asRead.isValid())
        return {};

    // A fresh tree with the exact rootType receives the properties and children that were read.
    ValueTree tree (rootType);
    tree.copyPropertiesAndChildrenFrom (asRead, nullptr);
    return tree;
}
}
} // namespace krel
