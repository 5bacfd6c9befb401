// The questions the page asks in its own dialog. A question is data in the root's state: what
// is asked (`kind`), about which plug-in (`plugin`, the record shown when it was asked) and what
// its text counts or names; what a yes does is looked up by its kind in `onYes` when it is
// answered.
// Whoever asked and waits (a button that shows how its action went) hears the outcome: false
// after a no, and for a question another one replaced.
export function createQuestions({ get, dispatch, onYes }) {
  let asked = 0;
  const waiting = new Map();
  const settle = (id, outcome) => {
    waiting.get(id)?.(outcome);
    waiting.delete(id);
  };

  function ask(question) {
    const replaced = get().question;
    const id = ++asked;
    dispatch({ type: 'questionAsked', question: { id, ...question } });
    if (replaced) settle(replaced.id, false);
    return new Promise((resolve) => waiting.set(id, resolve));
  }

  // The dialog's buttons: resolves with what the yes did, or false after a no.
  async function answer(yes) {
    const question = get().question;
    if (!question) return false;
    dispatch({ type: 'questionClosed' });
    const outcome = yes ? await onYes[question.kind](question) : false;
    settle(question.id, outcome);
    return outcome;
  }

  return { ask, answer };
}
