import { useEffect, useState } from 'react';
import { Plus, X } from 'lucide-react';
import { callCommand } from '../bridge.js';
import { useMenu } from './useMenu.js';
import TagCreateForm from './TagCreateForm.jsx';

// The details panel's tags: one chip per tag of the plug-in, a menu that adds a tag or creates
// one and adds it at once, and an "X" on each chip that takes it off.
export default function PluginTagRow({ plugin, tagData, onTagsChanged }) {
  const [tagIds, setTagIds] = useState([]);
  const { open: menuOpen, setOpen: setMenuOpen, button, menuStyle } = useMenu();
  // The colour chosen stays for the next tag, and for the next plug-in shown.
  const [newColor, setNewColor] = useState('#3B82F6');

  useEffect(() => {
    setTagIds([...(tagData?.plugin_tags?.[plugin.id] ?? [])]);
    // Closing the menu also closes its create form and forgets the name typed.
    setMenuOpen(false);
  }, [tagData, plugin.id]);

  const tags = tagData?.tags ?? [];
  const byId = new Map(tags.map((tag) => [tag.id, tag]));
  const chips = tagIds.map((id) => byId.get(id)).filter(Boolean);
  const addable = tags.filter((tag) => !tagIds.includes(tag.id));

  const addTag = async (tagId) => {
    try {
      await callCommand('add_tag_to_plugin', { pluginId: plugin.id, tagId });
      setTagIds((ids) => [...ids, tagId]);
      onTagsChanged();
    } catch (error) {
      console.error('Failed to add tag:', error);
    }
    setMenuOpen(false);
  };

  const removeTag = async (tagId) => {
    try {
      await callCommand('remove_tag_from_plugin', { pluginId: plugin.id, tagId });
      setTagIds((ids) => ids.filter((id) => id !== tagId));
      onTagsChanged();
    } catch (error) {
      console.error('Failed to remove tag:', error);
    }
  };

  const addCreated = async (tag) => {
    await callCommand('add_tag_to_plugin', { pluginId: plugin.id, tagId: tag.id });
    setTagIds((ids) => [...ids, tag.id]);
    onTagsChanged();
    setMenuOpen(false);
  };

  return (
    <div className="relative flex flex-wrap items-center gap-1.5" data-testid="plugin-tags">
      {chips.map((tag) => (
        <span
          key={tag.id}
          data-testid="tag-chip"
          className="inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium"
          style={{ color: tag.color, backgroundColor: `${tag.color}20` }}
        >
          {tag.name}
          <button type="button" aria-label={`Remove tag ${tag.name}`} className="rounded-full hover:bg-black/10" onClick={() => removeTag(tag.id)}>
            <X className="h-3 w-3" />
          </button>
        </span>
      ))}
      <button
        ref={button}
        type="button"
        aria-expanded={menuOpen}
        className="inline-flex items-center gap-1 rounded-full border border-dashed border-gray-300 px-2 py-0.5 text-xs text-gray-600 hover:bg-gray-100"
        onClick={() => setMenuOpen(!menuOpen)}
      >
        <Plus className="h-3 w-3" aria-hidden="true" />
        Tag
      </button>
      {menuOpen ? (
        <div role="menu" aria-label="Add tag" style={menuStyle} className="absolute top-full left-0 z-30 mt-1 w-56 overflow-y-auto overscroll-contain rounded-lg border border-gray-200 bg-white py-1 shadow-lg">
          {addable.map((tag) => (
            <button key={tag.id} type="button" role="menuitem" className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-gray-100" onClick={() => addTag(tag.id)}>
              <span className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: tag.color }} />
              {tag.name}
            </button>
          ))}
          <TagCreateForm
            tags={tags}
            color={newColor}
            setColor={setNewColor}
            onCreated={addCreated}
            failurePrefix="Failed to create and assign tag:"
            closedNote={addable.length === 0 ? 'No more tags' : null}
          />
        </div>
      ) : null}
    </div>
  );
}
