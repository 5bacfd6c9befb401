import Modal from './Modal.jsx';

// The two outside links credit the libraries the page is made with.
const LINKS = [
  { label: 'Built with React', url: 'https://react.dev/' },
  { label: 'Icons by Lucide', url: 'https://lucide.dev/' },
];

function OutsideLink({ label, url, onOpenLink }) {
  return (
    <button
      type="button"
      className="text-sm text-blue-600 underline hover:text-blue-800"
      onClick={() => onOpenLink(url)}
    >
      {label}
    </button>
  );
}

export default function AboutDialog({ onClose, onOpenLink }) {
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <Modal aria-label="About" onEscape={onClose} className="w-full max-w-xs rounded-xl bg-white p-6 text-center shadow-2xl">
        <h2 className="mb-3 text-3xl font-bold text-[var(--text-dark)]" style={{ fontFamily: "'Climate Crisis', cursive" }}>
          Vosterly
        </h2>
        <OutsideLink {...LINKS[0]} onOpenLink={onOpenLink} />
        <p className="my-2 text-sm text-gray-700">
          Version:<span> 2.3 Beta</span>
        </p>
        <OutsideLink {...LINKS[1]} onOpenLink={onOpenLink} />
        <div className="mt-4">
          <button type="button" data-autofocus className="btn-light" onClick={onClose}>
            Close
          </button>
        </div>
      </Modal>
    </div>
  );
}
