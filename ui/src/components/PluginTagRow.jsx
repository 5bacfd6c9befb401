import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Plus, X } from 'lucide-react';
import { useMenu } from './useMenu.js';
import TagCreateForm from './TagCreateForm.jsx';

// The details panel's tags: one chip per tag of the plug-in, a menu that adds a tag or creates
// one and adds it at once, and an "X" on each chip that takes it off. A chip taken off by the
// keyboard hands the focus to the "X" of the chip that takes its place, or to the "Tag" button.
export default function PluginTagRow({ plugin, tagData, tagActions }) {
  const [tagIds, setTagIds] = useState([]);
  const { open: menuOpen, setOpen: setMenuOpen, close: closeMenu, button, menu, menuStyle, onButtonKeyDown, onMenuKeyDown } = useMenu();
  const row = useRef(null);
  // The place of the chip whose focused "X" took it off, until the row is drawn without it.
  const removedChipAt = useRef(null);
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

  useLayoutEffect(() => {
    const place = removedChipAt.current;
    if (place === null) return;
    removedChipAt.current = null;
    const removers = row.current?.querySelectorAll('[data-testid="tag-chip"] button') ?? [];
    (removers[place] ?? button.current)?.focus();
  }, [tagIds]);

  // The chips change at once; the reloaded tags then bring the same.
  const addTag = async (tagId) => {
    if (await tagActions.addTag(plugin, tagId)) setTagIds((ids) => [...ids, tagId]);
    closeMenu();
  };

  const removeTag = async (tagId, remover) => {
    if (!(await tagActions.removeTag(plugin, tagId))) return;
    if (remover === document.activeElement) {
      removedChipAt.current = [...row.current.querySelectorAll('[data-testid="tag-chip"] button')].indexOf(remover);
    }
    setTagIds((ids) => ids.filter((id) => id !== tagId));
  };

  const addCreated = async (name, color) => {
    const tag = await tagActions.createAndAddTag(plugin, name, color);
    setTagIds((ids) => [...ids, tag.id]);
    closeMenu();
  };

  return (
    <div ref={row} className="relative flex flex-wrap items-center gap-1.5" data-testid="plugin-tags">
      {chips.map((tag) => (
        <span
          key={tag.id}
          data-testid="tag-chip"
          className="inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium"
          style={{ color: tag.color, backgroundColor: `${tag.color}20` }}
        >
          {tag.name}
          <button type="button" aria-label={`Remove tag ${tag.name}`} className="rounded-full hover:bg-black/10" onClick={(event) => removeTag(tag.id, event.currentTarget)}>
            <X className="h-3 w-3" />
          </button>
        </span>
      ))}
      <button
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        className="inline-flex items-center gap-1 rounded-full border border-dashed border-gray-300 px-2 py-0.5 text-xs text-gray-600 hover:bg-gray-100"
        onClick={() => setMenuOpen(!menuOpen)}
        onKeyDown={onButtonKeyDown}
      >
        <Plus className="h-3 w-3" aria-hidden="true" />
        Tag
      </button>
      {menuOpen ? (
        <div ref={menu} role="menu" aria-label="Add tag" style={menuStyle} onKeyDown={onMenuKeyDown} className="absolute top-full left-0 z-30 mt-1 w-56 overflow-y-auto overscroll-contain rounded-lg border border-gray-200 bg-white py-1 shadow-lg">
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
            onCreate={addCreated}
            failurePrefix="Failed to create and assign tag:"
            closedNote={addable.length === 0 ? 'No more tags' : null}
          />
        </div>
      ) : null}
    </div>
  );
}
