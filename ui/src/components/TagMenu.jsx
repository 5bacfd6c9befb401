import { useState } from 'react';
import { useMenu } from './useMenu.js';
import { ChevronDown, Tag, X } from 'lucide-react';
import TagCreateForm from './TagCreateForm.jsx';

const BUTTON_WIDTH = 'w-40';

// The toolbar's tag menu: filter the list by a tag, create tags and delete them. Deleting acts
// at once, without a question, and never selects the tag. The pointer deletes with the "X" shown
// over the entry under it; that button is no stop of the keyboard's, which would otherwise land
// on a delete of every tag and all its assignments at one Enter. The keyboard deletes with its
// own key, Delete on the focused entry, which the entry announces.
export default function TagMenu({ tagData, selectedTagId, onSelectTag, tagActions }) {
  const { open, setOpen, close, focusInPlaceOf, button, menu, menuStyle, onButtonKeyDown, onMenuKeyDown } = useMenu();
  const [newColor, setNewColor] = useState('#3498DB');
  const tags = tagData?.tags ?? [];
  const selectedTag = tags.find((tag) => tag.id === selectedTagId);

  const choose = (tagId) => {
    onSelectTag(tagId);
    close();
  };

  // `entry` is the focused entry a Delete press came from: once the tag is deleted the focus
  // goes to the entry that takes its place.
  const deleteTag = async (tag, entry = null) => {
    if ((await tagActions.deleteTag(tag)) && entry) focusInPlaceOf(entry);
  };

  return (
    <div className="relative">
      {/* One width whatever it shows: choosing a tag moves nothing beside it. */}
      {selectedTag ? (
        <button
          ref={button}
          type="button"
          aria-haspopup="menu"
          aria-expanded={open}
          title={selectedTag.name}
          className={`${BUTTON_WIDTH} flex items-center justify-center gap-1 rounded-full px-4 py-2 text-sm font-medium text-white`}
          style={{ backgroundColor: selectedTag.color }}
          onClick={() => setOpen(!open)}
          onKeyDown={onButtonKeyDown}
        >
          <Tag className="h-4 w-4 shrink-0" aria-hidden="true" />
          <span className="truncate">{selectedTag.name}</span>
          <ChevronDown className="h-4 w-4 shrink-0" aria-hidden="true" />
        </button>
      ) : (
        <button
          ref={button}
          type="button"
          aria-haspopup="menu"
          aria-expanded={open}
          className={`btn-light ${BUTTON_WIDTH} flex items-center justify-center gap-1 px-4 text-sm`}
          onClick={() => setOpen(!open)}
          onKeyDown={onButtonKeyDown}
        >
          <Tag className="h-4 w-4" aria-hidden="true" />
          Tags
        </button>
      )}
      {/* It opens leftwards: the button may stand at the toolbar's right end. */}
      {open ? (
        <div ref={menu} role="menu" aria-label="Tags" style={menuStyle} onKeyDown={onMenuKeyDown} className="absolute right-0 z-30 mt-1 w-60 overflow-y-auto overscroll-contain rounded-lg border border-gray-200 bg-white py-1 shadow-lg">
          <button
            type="button"
            role="menuitem"
            className={`block w-full px-3 py-1.5 text-left text-sm ${!selectedTag ? 'bg-[var(--accent)] font-semibold' : 'hover:bg-gray-100'}`}
            onClick={() => choose(null)}
          >
            All Plugins
          </button>
          {tags.map((tag) => (
            <div key={tag.id} className={`group flex items-center ${tag.id === selectedTagId ? 'bg-[var(--accent)]' : 'hover:bg-gray-100'}`}>
              <button
                type="button"
                role="menuitem"
                aria-keyshortcuts="Delete"
                aria-description={`Delete deletes the tag ${tag.name}`}
                className="flex flex-1 items-center gap-2 px-3 py-1.5 text-left text-sm"
                onClick={() => choose(tag.id)}
                onKeyDown={(event) => {
                  if (event.key !== 'Delete') return;
                  event.preventDefault();
                  deleteTag(tag, event.currentTarget);
                }}
              >
                <span className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: tag.color }} />
                {tag.name}
              </button>
              <button
                type="button"
                tabIndex={-1}
                aria-label={`Delete tag ${tag.name}`}
                className="mr-2 rounded p-0.5 text-gray-500 opacity-0 group-hover:opacity-100 hover:bg-gray-200"
                onClick={() => deleteTag(tag)}
              >
                <X className="h-3.5 w-3.5" />
              </button>
            </div>
          ))}
          <TagCreateForm tags={tags} color={newColor} setColor={setNewColor} onCreate={tagActions.createTag} failurePrefix="Failed to create tag:" />
        </div>
      ) : null}
    </div>
  );
}
