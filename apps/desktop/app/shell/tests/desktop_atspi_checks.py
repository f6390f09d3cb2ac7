"""The window as a screen reader reads it, through AT-SPI: opens the demo dossier, then checks
the lists of the overview and of the transmission space (the pack's named by their headings, and
no list item of the screens visited outside a list), the names of what takes the focus in the
overview and the dependencies space, the dock's note as a list of claims each with its kind,
what is announced after a change of reading and after a box is chosen, and what the focus
carries and what is announced after the export by keyboard, a start, a signal sent with the
pointer and with its key, and a resumption (what the focus's description says is not announced
again), and the first failure to open the dossier is announced. The welcome screen's only stop is
its button; Tab goes round the window's controls from the dock's last button, never to an unnamed
stop, and round the interruption dialog to its text area, a new object that Orca says; the top bar
describes the shown space's button, and a screen reader reading through the accessibility
library's cache hears it alone so after any number of changes; the closing dialogs are named and
described as they open, with no form between them and the focus; the history's buttons are
described by their exercise. Every announcement's notification says it is
showing and visible as it shows (a screen reader drops an event from an object without states).
Prints what a screen reader hears after each action; every expectation that fails is named on
stderr, and the exit status is 1.
    desktop_atspi_checks.py APP_PID ARTIFACT_DIR
"""
import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

app_pid = int(sys.argv[1])
failures = []
focused = [None]


def expect(ok, what):
    if not ok:
        failures.append(what)
        print(f'FAIL: {what}', file=sys.stderr, flush=True)
    return ok


def on_focus(event):
    if event.detail1:
        focused[0] = event.source
        # Orca follows the focus into a text field, from which it echoes what is typed.
        if event.source.getRole() == pyatspi.ROLE_ENTRY:
            reader_caret[0] = event.source


pyatspi.Registry.registerEventListener(on_focus, 'object:state-changed:focused')
announced = []  # the texts of the notifications shown, as a screen reader speaks them
unstated = []  # the texts of those whose notification did not say it was showing and visible


def on_showing(event):
    if event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
        announced.append(event.source.name)
        states = event.source.getState()
        if not (states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)):
            unstated.append(event.source.name)


pyatspi.Registry.registerEventListener(on_showing, 'object:state-changed:showing')
# Where a screen reader reading WebKitGTK (Orca) starts its keys from: its own caret, which follows
# the caret's moves in the page and the focus into a text field, and stays on the object it last
# moved into, dead or alive.
reader_caret = [None]


def on_caret_moved(event):
    reader_caret[0] = event.source


pyatspi.Registry.registerEventListener(on_caret_moved, 'object:text-caret-moved')


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(find, seconds=60):
    """The first true value of find() within the time, the events received meanwhile; else None."""
    deadline = time.monotonic() + seconds
    while True:
        pump()
        try:
            found = find()
        except Exception:  # an object that went away while it was read
            found = None
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.2)


def children(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield child


def descendants(acc):
    for child in children(acc):
        yield child
        yield from descendants(child)


def first(acc, pred):
    return next((a for a in descendants(acc) if pred(a)), None)


def own_text(acc):
    """The text that the object shows itself, its children's places (U+FFFC) and list bullets
    left out."""
    try:
        text = acc.queryText()
    except NotImplementedError:
        return ''
    return ' '.join(w for w in text.getText(0, text.characterCount).replace('\ufffc', ' ').split() if w != '•')


def visible_text(acc):
    return ' '.join(t for t in [own_text(acc)] + [own_text(a) for a in descendants(acc)] if t)


def has_state(acc, state):
    return acc.getState().contains(state)


def is_button(acc, name):
    return acc.getRole() == pyatspi.ROLE_PUSH_BUTTON and acc.name == name


def window_app():
    desktop = pyatspi.Registry.getDesktop(0)
    return next((a for a in children(desktop) if a.get_process_id() == app_pid), None)


def document():
    app = window_app()
    return app and first(app, lambda a: a.getRole() == pyatspi.ROLE_DOCUMENT_WEB)


def space(label):
    doc = document()
    return doc and first(doc, lambda a: a.getRole() == pyatspi.ROLE_LANDMARK and a.name == label)


def announcement(holds):
    """The first announcement since the last action that holds the text, else None."""
    return next((text for text in announced if holds in text), None)


def heard(after, keep=False):
    """What the focus says now, as a screen reader speaks it on a focus change, and what was
    announced since the last action (then forgotten, unless kept for a count)."""
    def spoken(acc):
        said = f'{acc.getRoleName()} « {acc.name} »'
        return said + f', « {acc.description} »' if acc.description else said

    try:
        said = spoken(focused[0])
    except Exception:  # a redraw replaced it: what holds the focus now
        try:
            said = spoken(first(document(), lambda a: has_state(a, pyatspi.STATE_FOCUSED)))
        except Exception:  # nothing has had the focus since
            said = 'nothing'
    if announced:
        said += ' — announced: ' + ' | '.join(f'« {text} »' for text in announced)
        if not keep:
            announced.clear()
    print(f'{after}: {said}', flush=True)


def words(text):
    return re.findall(r'\w+', text.casefold())


def name_problem(acc):
    """What is wrong with the name of an object that takes the focus, or None: it has to hold
    every word that the object shows, and no more times than shown (a box showing "ET" once is
    not named "ET, ET")."""
    name, shown = words(acc.name), words(visible_text(acc))
    if not name:
        return 'no name'
    missing = sorted({w for w in shown if w not in name})
    if missing:
        return f'name without the shown words {missing}'
    doubled = sorted({w for w in name if name.count(w) > max(1, shown.count(w))})
    if doubled:
        return f'words named more often than shown {doubled}'
    return None


def focusable_names(label):
    """[(role, name, shown text, what is wrong with the name)] of what takes the focus in the space."""
    return [(a.getRoleName(), a.name, visible_text(a), name_problem(a)) for a in descendants(space(label))
            if has_state(a, pyatspi.STATE_FOCUSABLE) and has_state(a, pyatspi.STATE_VISIBLE)]


def check_names(label):
    # Read again while the page redraws under the reader.
    focusable = wait_for(lambda: focusable_names(label), 30) or []
    expect(focusable, f'{label}: nothing takes the focus')
    for role, name, shown, problem in focusable:
        expect(problem is None, f'{label}: {role} « {name} » showing « {shown} »: {problem}')
    print(f'{label}: {len(focusable)} focusable elements, named ' + ' | '.join(f[1] for f in focusable), flush=True)


def items_of(acc):
    return [(i.getRoleName(), visible_text(i) or i.name) for i in children(acc)]


def list_after(where, heading):
    """The name and the items of the list that follows the heading, as (name, [(role, text or
    name)]), or None."""
    seen = False
    for acc in descendants(where):
        if acc.getRole() == pyatspi.ROLE_HEADING and acc.name.casefold() == heading.casefold():
            seen = True
        elif seen and acc.getRole() == pyatspi.ROLE_LIST:
            return acc.name, items_of(acc)
        elif seen and acc.getRole() == pyatspi.ROLE_HEADING:
            return None
    return None


# (space, heading of the list, a text that one of its items holds, least number of items, whether
# the list is named by its heading: the pack's two lists are told apart so)
LISTS = [
    ('Vue d’ensemble', 'Blocages ouverts', 'Faire reprendre la maintenance', 1, False),
    ('Vue d’ensemble', 'Dépendances critiques non vérifiées', 'compte GitHub personnel', 1, False),
    ('Transmission', 'Inclus', 'Restaurer la documentation — reprise humaine Tested', 7, True),
    ('Transmission', 'Exclus', 'Jetons, mots de passe, clés privées', 4, True),
]


def check_lists(label):
    for _, heading, holds, least, named in [row for row in LISTS if row[0] == label]:
        found = wait_for(lambda: list_after(space(label), heading), 20)
        where = f'{label}, « {heading} »'
        if not expect(found is not None, f'{where}: no list'):
            continue
        name, items = found
        if named:
            expect(name.casefold() == heading.casefold(), f'{where}: the list is named « {name} », not by its heading')
        expect(len(items) >= least, f'{where}: {len(items)} items, not {least} or more')
        expect(all(role == 'list item' and text for role, text in items), f'{where}: items without text {items}')
        expect(any(holds in text for _, text in items), f'{where}: no item holds « {holds} »: {items}')
        print(f'{where}: list « {name} » of {len(items)} items: ' + ' | '.join(text for _, text in items), flush=True)


def check_items_in_lists(where, label):
    """Every list item in where() is an item of a list: a list drawn without markers, or in
    chunks, is not an anonymous panel of items."""
    def loose():
        return ([visible_text(i) or i.name for i in descendants(where()) if i.getRole() == pyatspi.ROLE_LIST_ITEM
                 and i.parent.getRole() not in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX)],)
    found = wait_for(loose, 30)
    expect(found is not None and not found[0], f'{label}: items in no list: ' + ' | '.join(found[0] if found else []))


def enter(label):
    """Enters a space with its button in the top bar, as a click does, and waits for it."""
    nav = first(window_app(), lambda a: a.getRole() == pyatspi.ROLE_LANDMARK and a.name == 'Espaces')
    first(nav, lambda a: is_button(a, label)).queryAction().doAction(0)
    return expect(wait_for(lambda: space(label)), f'« {label} » never showed')


def centre(acc):
    component = acc.queryComponent()
    component.scrollTo(pyatspi.SCROLL_ANYWHERE)
    time.sleep(0.5)  # the workspace scrolls smoothly
    box = component.getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def xdotool(*args):
    subprocess.run(['xdotool', *args], check=True)


def described(pred, words_wanted):
    """The focused object when it answers pred and its name or description holds every text."""
    acc = focused[0]
    if acc is None or not pred(acc):
        return None
    said = f'{acc.name} {acc.description}'
    return acc if all(w in said for w in words_wanted) else None


CLAIM_KINDS = ('Établi dans le dossier', 'Supposé', 'À vérifier')


def dock():
    return first(window_app(), lambda a: a.getRole() == pyatspi.ROLE_LANDMARK
                 and a.name == 'Velisse, analyste contextuelle')


def note_claims(holds):
    """The items of the dock's note, [(role, text, description of its source button or None)],
    once one of them holds the text; else None."""
    note = first(dock(), lambda a: a.getRole() == pyatspi.ROLE_LIST)
    if note is None:
        return None
    items = []
    for item in children(note):
        source = first(item, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        # An item's own text holds its paragraphs' texts already.
        items.append((item.getRoleName(), own_text(item) or visible_text(item), source and source.description))
    return items if any(holds in text for _, text, _ in items) else None


def told_with_kind(text):
    # The kinds are drawn in capitals, which the engine's text keeps.
    return any(text.casefold().startswith(kind.casefold() + ' ') for kind in CLAIM_KINDS)


def check_note(when, holds):
    """The dock's note is a list of claims, each item its kind followed by its text, and each
    source button (which Tab reaches) described by its claim."""
    claims = wait_for(lambda: note_claims(holds), 30)
    if not expect(claims, f'{when}: the dock shows no list of claims holding « {holds} »'):
        return
    expect(all(role == 'list item' and told_with_kind(text) for role, text, _ in claims),
           f'{when}: claims of the note without their kind first: {claims}')
    expect(any(source for _, _, source in claims)
           and all(source is None or (told_with_kind(source) and source.casefold() in text.casefold())
                   for _, text, source in claims), f'{when}: sources not described by their claim: {claims}')
    print(f'{when}: the note, a list of {len(claims)} claims: ' + ' | '.join(text for _, text, _ in claims), flush=True)


def press(acc, key):
    """Gives the object the focus, then presses the key."""
    acc.queryComponent().grabFocus()
    wait_for(lambda: focused[0] is not None and focused[0].name == acc.name, 10)
    announced.clear()
    xdotool('key', '--clearmodifiers', key)


def focusable_in(label, pred):
    return wait_for(lambda: first(space(label), lambda a: has_state(a, pyatspi.STATE_FOCUSABLE) and pred(a)), 30)


def said_of(acc):
    try:
        return f'{acc.getRoleName()} « {acc.name} »'
    except Exception:
        return 'nothing'


def tab_goes_round(where, last):
    """Tab from the last control of the window goes on to its first, the skip link, and Shift+Tab
    comes back: the focus never leaves the page for the web view's own, unnamed widget."""
    press(last, 'Tab')
    reached = wait_for(lambda: focused[0] is not None and focused[0].getRole() == pyatspi.ROLE_LINK
                       and focused[0].name == 'Aller au contenu', 20)
    expect(reached, f'{where}: Tab reached {said_of(focused[0])}, not the link « Aller au contenu »')
    print(f'Tab from {where}: {said_of(focused[0])}', flush=True)
    if reached:
        xdotool('key', '--clearmodifiers', 'shift+Tab')
        expect(wait_for(lambda: focused[0] is not None and focused[0].name == last.name, 20),
               f'{where}: Shift+Tab from « Aller au contenu » reached {said_of(focused[0])}')


def current_space_told(label):
    """The top bar's button of the space shown, and it alone, is described as the one shown."""
    nav = first(window_app(), lambda a: a.getRole() == pyatspi.ROLE_LANDMARK and a.name == 'Espaces')
    told = wait_for(lambda: [(b.name, b.description) for b in descendants(nav) if b.getRole() == pyatspi.ROLE_PUSH_BUTTON
                             and b.description] == [(label, 'espace affiché')] or None, 20)
    told_now = [(b.name, b.description) for b in descendants(nav) if b.getRole() == pyatspi.ROLE_PUSH_BUTTON and b.description]
    expect(told, f'{label}: the top bar\'s buttons described {told_now}, not « {label} » alone as « espace affiché »')
    print(f'{label}: the top bar describes {told_now}', flush=True)


def welcome_ring(welcome):
    """The welcome screen's Tab ring is its button alone: nothing that takes the focus there leads
    into the workspace, hidden behind it."""
    # Shown or not: the skip link stays above the window until it has the focus.
    stops = [said_of(a) for a in descendants(document())
             if has_state(a, pyatspi.STATE_FOCUSABLE) and a.getRole() not in DOCUMENT_ROLES]
    expect(stops == [said_of(welcome)], f'the welcome screen\'s stops are {stops}, not its button alone')
    print(f'the welcome screen\'s Tab ring: {stops}', flush=True)


def opening_failure_told(welcome):
    """A dossier that cannot be opened: Return on the welcome button, which had the focus before the
    failure described it, announces the failure at the first attempt."""
    dossier = os.path.join(os.environ['XDG_DATA_HOME'], 'orvanti-tessel', 'demo', 'dossier.sqlite')
    os.makedirs(os.path.dirname(dossier), exist_ok=True)
    with open(dossier, 'w', encoding='utf-8') as f:
        f.write('Pas une base.\n')
    press(welcome, 'Return')
    told = wait_for(lambda: announcement('Impossible d’ouvrir le dossier : '), 30)
    expect(told and announced == [told], f'the first failure to open the dossier announced {announced}')
    heard('Return on the welcome button, the dossier not a database')
    os.remove(dossier)


def described_by(acc):
    """The texts of the elements that the object is described by (a screen reader reads them afresh)."""
    targets = [r.getTarget(i) for r in acc.getRelationSet() if r.getRelationType() == pyatspi.RELATION_DESCRIBED_BY
               for i in range(r.getNTargets())]
    return ' '.join(visible_text(t) or t.name for t in targets)


def space_told_as_kept(labels):
    """The top bar as Orca hears it after each change of space: it reads a description through the
    accessibility library's cache, which keeps the description read once for as long as its object
    lives unless the window reports a change, and when that is empty it reads the elements that the
    button is described by. The shown space's button alone is heard described as shown. Run last:
    once the library caches, this script reads nothing afresh."""
    app = window_app()
    # The events that keep the cache up to date, which a screen reader listens to.
    for kind in ('object:property-change', 'object:children-changed'):
        pyatspi.Registry.registerEventListener(lambda event: None, kind)
    app.set_cache_mask(Atspi.Cache.DEFAULT)
    nav = first(app, lambda a: a.getRole() == pyatspi.ROLE_LANDMARK and a.name == 'Espaces')

    def buttons():
        return [b for b in descendants(nav) if b.getRole() == pyatspi.ROLE_PUSH_BUTTON]

    for label in labels:
        enter(label)
        # The page has drawn the bar once the shown space's button alone is described by a text.
        wait_for(lambda: [b.name for b in buttons() if described_by(b)] == [label], 20)
        told = [(b.name, b.description or described_by(b)) for b in buttons()]
        told = [(name, said) for name, said in told if said]
        expect(told == [(label, 'espace affiché')],
               f'{label}: a screen reader hears the top bar\'s buttons described {told}')
        print(f'{label}: a screen reader hears the top bar describe {told}', flush=True)


def ring_told_round(dialog, last, field, typed):
    """Tab from the dialog's last button goes round to its text area, which keeps what was typed,
    and which is not the object that holds the reader's caret (the typing left it there): Orca's
    WebKitGTK script says nothing of a focus that lands on that object."""
    entry = first(dialog, lambda a: a.getRole() == pyatspi.ROLE_ENTRY and a.name == field)
    wait_for(lambda: own_text(entry) == typed, 10)
    caret = reader_caret[0]
    press(first(dialog, lambda a: is_button(a, last)), 'Tab')
    landed = wait_for(lambda: focused[0] is not None and focused[0].getRole() == pyatspi.ROLE_ENTRY
                      and focused[0].name == field and focused[0], 20)
    if not expect(landed, f'Tab from « {last} » reached {said_of(focused[0])}, not « {field} »'):
        return
    expect(landed is not caret, f'Tab from « {last} » landed on the « {field} » that holds the reader\'s caret')
    expect(own_text(landed) == typed, f'« {field} » holds « {own_text(landed)} » after Tab, not « {typed} »')
    print(f'Tab from « {last} »: {said_of(landed)} holding « {own_text(landed)} », not the reader\'s caret', flush=True)


def announced_since(text):
    """The announcements holding the text since the last action, once the space, entered again by
    its button, has been announced after them."""
    enter('Exercices')
    expect(wait_for(lambda: announcement('Exercices'), 30), 'entering « Exercices » announced nothing')
    return [t for t in announced if text in t]


def told_once(when, text):
    """After an action that the note field's description tells, the field has the focus, described
    by the text, and no announcement repeats it: a screen reader says it once."""
    expect(wait_for(lambda: described(lambda a: a.getRole() == pyatspi.ROLE_ENTRY, [text]), 30),
           f'{when}: the note field does not have the focus, described by « {text} »')
    heard(when, keep=True)
    again = announced_since(text)
    expect(not again, f'{when}: « {text} » also announced: {again}')


def dialog_told(opener, holds):
    """The control that takes the focus as the dialog opens lies in a dialog named by its title and
    described by its note, with nothing between them where a screen reader stops the context it
    says (a form)."""
    press(opener, 'Return')
    inside = wait_for(lambda: focused[0] is not None and pyatspi.findAncestor(
        focused[0], lambda a: a.getRole() == pyatspi.ROLE_DIALOG) and focused[0], 30)
    if not expect(inside, f'« {opener.name} »: the focus is in no dialog'):
        return None
    chain, parent = [], inside.parent
    while parent is not None and parent.getRole() != pyatspi.ROLE_DIALOG:
        chain.append(parent.getRoleName())
        parent = parent.parent
    title, note = holds
    expect((parent.name, parent.description) == (title, note),
           f'« {opener.name} »: the dialog is named « {parent.name} », described « {parent.description} »')
    expect('form' not in chain, f'« {opener.name} »: a form between the focus and the dialog: {chain}')
    print(f'« {opener.name} » pressed: {said_of(inside)} in {chain} of dialog « {parent.name} », '
          f'« {parent.description} »', flush=True)
    return parent


def ancestors(acc):
    while acc is not None:
        yield acc
        acc = acc.parent


def collection_matches(doc, role):
    """What the document's collection lists of the role, as a screen reader's structural navigation
    (headings, lists, list items) asks it."""
    col = doc.queryCollection()
    rule = col.createMatchRule(pyatspi.StateSet().raw(), col.MATCH_ANY, [], col.MATCH_ANY, [role], col.MATCH_ANY,
                               [], col.MATCH_ALL, False)
    matches = col.getMatches(rule, col.SORT_ORDER_CANONICAL, 0, True)
    col.freeMatchRule(rule)
    return matches


def reader_place(where, holds):
    """(place, problem): the reader's caret, once it is a live object in where() for which holds()
    is true and the document it is in answers a collection query; else the problem seen last."""
    acc = reader_caret[0]
    if acc is None:
        return None, 'the caret never moved'
    try:
        if has_state(acc, pyatspi.STATE_DEFUNCT):
            return None, 'the caret is on a dead object'
        line = list(ancestors(acc))
    except Exception:
        return None, 'the caret is on a dead object'
    area = where()
    if area is None or area not in line:
        return None, f'the caret is on {acc.getRoleName()} « {acc.name} », outside what is shown'
    if not holds(acc):
        return None, f'the caret is on {acc.getRoleName()} « {acc.name} »'
    doc = next((a for a in line if a.getRole() in DOCUMENT_ROLES), None)
    if doc is None:
        return None, 'the caret is in no document'
    return acc, None


DOCUMENT_ROLES = (pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME)
LISTED = {pyatspi.ROLE_HEADING: 'headings', pyatspi.ROLE_LIST_ITEM: 'list items'}
documents_read = []  # every document the reader was in, kept so that none is taken for another


def check_reader_place(when, where, holds, what, lists):
    """The reader's caret is alive on what holds() in where(), and the nearest document around it
    is one a reader has not read before, whose collection lists the role asked: a screen reader
    keeps what it once listed of a document as long as that document lives, so what is shown anew
    is a document of its own."""
    seen = ['']

    def placed():
        acc, problem = reader_place(where, holds)
        seen[0] = problem
        return acc

    acc = wait_for(placed, 30)
    if not expect(acc, f'{when}: the screen reader has no place on {what}: {seen[0]}'):
        return
    doc = next(a for a in ancestors(acc) if a.getRole() in DOCUMENT_ROLES)
    expect(all(doc is not read for read in documents_read), f'{when}: the reader is in a document it has listed before')
    documents_read.append(doc)
    found = [m for m in collection_matches(doc, lists) if not has_state(m, pyatspi.STATE_DEFUNCT)]
    expect(found, f'{when}: the document around the reader lists no {LISTED[lists]}')
    print(f'{when}: the screen reader\'s place is {acc.getRoleName()} « {acc.name} », in a document of '
          f'{len(found)} {LISTED[lists]}', flush=True)


def is_space_heading(label):
    return lambda a: a.getRole() == pyatspi.ROLE_HEADING and a.name == label


# What the workshop shows, found by headings.
WORKSHOP_HEADINGS = ['Fiche de contrat', 'Objectif', 'Critères de succès', 'Atelier de reprise', 'Historique']


def reader_lists_exercises():
    """The screen reader lists the headings of the document it reads in the exercises space, as its
    heading key does, and keeps that list for as long as the document lives."""
    acc, _ = reader_place(lambda: space('Exercices'), lambda a: True)
    doc = acc and next(a for a in ancestors(acc) if a.getRole() in DOCUMENT_ROLES)
    if doc is not None and all(doc is not read for read in documents_read):
        collection_matches(doc, pyatspi.ROLE_HEADING)
        documents_read.append(doc)


def reader_keeps_up(when, headings):
    """After an exercise command, the reader's caret is alive in the exercises space, in a document
    that it has not listed before, whose headings hold those named: what the command drew is found
    at once by the reader's keys, which a list kept from before the command would miss."""
    seen = ['']

    def found():
        acc, seen[0] = reader_place(lambda: space('Exercices'), lambda a: True)
        doc = acc and next(a for a in ancestors(acc) if a.getRole() in DOCUMENT_ROLES)
        if doc is None:
            return None
        if any(doc is read for read in documents_read):
            seen[0] = f'the caret is on {acc.getRoleName()} « {acc.name} », in a document listed before the command'
            return None
        names = [m.name for m in collection_matches(doc, pyatspi.ROLE_HEADING) if not has_state(m, pyatspi.STATE_DEFUNCT)]
        # The contract's terms are drawn in capitals, which the engine's text keeps.
        missing = [name for name in headings if name.casefold() not in (n.casefold() for n in names)]
        if missing:
            seen[0] = f'the document lists the headings {names}, without {missing}'
            return None
        documents_read.append(doc)
        return acc, names

    place = wait_for(found, 30)
    if expect(place, f'{when}: the screen reader cannot read what is shown: {seen[0]}'):
        acc, names = place
        print(f'{when}: the screen reader\'s place is {acc.getRoleName()} « {acc.name} », in a new document of the '
              f'headings ' + ' | '.join(names), flush=True)


# Roles on which Orca's WebKitGTK script does not follow the focus: after a dialog, its window
# stays the closed dialog, and none of its keys works until another window is activated.
UNFOLLOWED = (pyatspi.ROLE_HEADING, pyatspi.ROLE_PANEL, pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_SECTION,
              pyatspi.ROLE_TABLE_CELL)


def focus_followed(when):
    """After a dialog's command, the focus lands in the exercises space on an object the reader
    follows, which brings it back from the closed dialog to the window."""
    def landed():
        acc = focused[0]
        try:
            return acc if acc is not None and space('Exercices') in list(ancestors(acc)) else None
        except Exception:
            return None
    acc = wait_for(landed, 30)
    if expect(acc and acc.getRole() not in UNFOLLOWED,
              f'{when}: the focus is on {acc.getRoleName() if acc else None}, which the reader does not follow'):
        print(f'{when}: the focus is on {acc.getRoleName()} « {acc.name or visible_text(acc)} »', flush=True)


def submit_dialog(opener, title, typed, submit):
    """Opens the dialog with its button, types in its text field and submits it."""
    opener.queryAction().doAction(0)
    dialog = wait_for(lambda: first(window_app(), lambda a: a.getRole() == pyatspi.ROLE_DIALOG and a.name == title
                                    and has_state(a, pyatspi.STATE_SHOWING)), 30)
    if not expect(dialog, f'« {opener.name} »: no dialog « {title} »'):
        return
    first(dialog, lambda a: a.getRole() == pyatspi.ROLE_ENTRY).queryComponent().grabFocus()
    wait_for(lambda: focused[0] is not None and focused[0].getRole() == pyatspi.ROLE_ENTRY
             and pyatspi.findAncestor(focused[0], lambda a: a == dialog), 10)
    xdotool('type', '--delay', '40', typed)
    first(dialog, lambda a: is_button(a, submit)).queryAction().doAction(0)


def reader_keeps_up_after_retry_opening_and_finding():
    """A new attempt of another mission's exercise, the first exercise taken back into the workshop
    from the history, and its finding: after each, the reader finds what is shown at once."""
    retry = workshop_button(lambda name: name == 'Nouvelle tentative')
    retry = retry and first(space('Exercices'), lambda a: is_button(a, 'Nouvelle tentative')
                            and 'Restaurer la documentation' in a.description)
    if not expect(retry, 'the history shows no « Nouvelle tentative » for « Restaurer la documentation »'):
        return
    reader_lists_exercises()
    submit_dialog(retry, 'Nouvelle tentative', 'depuis un autre poste', 'Ouvrir le nouvel exercice')
    workshop_note()
    reader_keeps_up('a new attempt', WORKSHOP_HEADINGS)
    opener = workshop_button(lambda name: name == 'Ouvrir dans l’atelier')
    if not expect(opener, 'the history shows no « Ouvrir dans l’atelier » for the first exercise'):
        return
    reader_lists_exercises()
    opener.queryAction().doAction(0)
    wait_for(lambda: described(lambda a: a.getRole() == pyatspi.ROLE_ENTRY, ['Exercice en cours ouvert dans l’atelier.']), 30)
    reader_keeps_up('« Ouvrir dans l’atelier » pressed', WORKSHOP_HEADINGS)
    complete = workshop_button(lambda name: name == 'Constater le résultat')
    if not expect(complete, 'the workshop shows no « Constater le résultat »'):
        return
    reader_lists_exercises()
    submit_dialog(complete, 'Constater le résultat', 'publié sans le jeton', 'Enregistrer le constat')
    # The new attempt, still in progress, then takes the workshop.
    reader_keeps_up('the finding recorded', WORKSHOP_HEADINGS)


CONTRACT_PARTS = ('Objectif', 'Environnement', 'Documents autorisés', 'Critères de succès')


def contract_parts():
    """{part: (role, text)} of the paragraph or list that follows each part's heading in the
    exercises space, once every part has one with text; else None."""
    parts, part = {}, None
    for acc in descendants(space('Exercices')):
        role = acc.getRole()
        if role == pyatspi.ROLE_HEADING:
            part = next((p for p in CONTRACT_PARTS if p.casefold() == acc.name.casefold()), None)
        elif part and role in (pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_LIST) and visible_text(acc):
            parts[part], part = (acc.getRoleName(), visible_text(acc)), None
    return parts if len(parts) == len(CONTRACT_PARTS) else None


def check_contract_read():
    """Each part of the contract is a heading over a paragraph or a list, which a screen reader's
    heading, paragraph and list keys, its arrows and its reading of the whole find, as in the other
    spaces (a description list's terms and values it reads nothing of)."""
    parts = wait_for(contract_parts, 20)
    if expect(parts, f'the contract\'s parts are not each a heading over a paragraph or a list: {contract_parts_seen()}'):
        print('the contract: ' + ' | '.join(f'{p} → {role} « {text} »' for p, (role, text) in parts.items()), flush=True)


def contract_parts_seen():
    return [(a.getRoleName(), a.name or own_text(a)) for a in descendants(space('Exercices'))
            if a.getRole() in (pyatspi.ROLE_HEADING, pyatspi.ROLE_DESCRIPTION_TERM, pyatspi.ROLE_DESCRIPTION_VALUE)][:12]


# Return on the welcome button, which has the focus, opens the demo dossier on the overview.
welcome = wait_for(lambda: first(document(), lambda a: is_button(a, 'Ouvrir le dossier démo Atelier Corvel')
                                 and has_state(a, pyatspi.STATE_FOCUSED)), 120)
if not welcome:
    sys.exit('the welcome button never had the focus')
focused[0] = welcome
check_items_in_lists(document, 'the welcome screen')
welcome_ring(welcome)
opening_failure_told(welcome)
press(welcome, 'Return')
if not wait_for(lambda: list_after(space('Vue d’ensemble'), 'Blocages ouverts') is not None
                or first(space('Vue d’ensemble'), lambda a: a.getRole() == pyatspi.ROLE_TABLE), 120):
    sys.exit('the overview never showed')
time.sleep(1)
expect(announcement('Dossier Atelier Corvel ouvert.'), 'the opening announced no « Dossier Atelier Corvel ouvert. »')
heard('the dossier opened')
check_lists('Vue d’ensemble')
check_names('Vue d’ensemble')
check_items_in_lists(lambda: space('Vue d’ensemble'), 'Vue d’ensemble')
check_reader_place('the dossier opened', lambda: space('Vue d’ensemble'), is_space_heading('Vue d’ensemble'),
                   'the overview\'s heading', pyatspi.ROLE_HEADING)

# Every space change, by the top bar or by a number key, takes the reader to the shown space's
# heading, however many came before.
SPACE_CHANGES = [('button', 'Actifs'), ('6', 'Transmission'), ('button', 'Actions'), ('2', 'Actifs'),
                 ('3', 'Dépendances'), ('button', 'Vue d’ensemble')]
for how, label in SPACE_CHANGES:
    if how == 'button':
        enter(label)
    else:
        xdotool('key', '--clearmodifiers', how)
        expect(wait_for(lambda: space(label)), f'key {how}: « {label} » never showed')
    check_reader_place(f'« {label} » entered by {how}', lambda: space(label), is_space_heading(label),
                       f'the heading « {label} »', pyatspi.ROLE_HEADING)

enter('Dépendances')
current_space_told('Dépendances')
check_names('Dépendances')
check_items_in_lists(lambda: space('Dépendances'), 'Dépendances')
check_note('Dépendances', 'La capacité « Publier une version de corvel-cli »')

# A new reading, by keyboard: the control keeps the focus, the outcome is announced once.
READINGS = [
    (lambda a: a.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and a.name == 'Scénario rupture', 'space',
     'Mission bloquée. Lecture : Rôle manquant.'),
    (lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX and a.name == 'Rupture', 'Down',
     'Mission maintenue. Lecture : Machine perdue.'),
]
for pred, key, outcome in READINGS:
    control = focusable_in('Dépendances', pred)
    if not expect(control, f'Dépendances: no control for « {outcome} »'):
        continue
    what = f'« {key} » on {control.getRoleName()} « {control.name} »'  # the control is drawn again
    press(control, key)
    expect(wait_for(lambda: announcement(outcome), 30), f'Dépendances: {what} announced no « {outcome} »')
    expect(announced.count(outcome) == 1, f'Dépendances: « {outcome} » announced {announced.count(outcome)} times')
    heard(what)

# A box chosen by keyboard: its note is announced, and the dock lists its claims.
box = focusable_in('Dépendances', lambda a: a.name == 'ET')
if expect(box, 'Dépendances: no box « ET »'):
    claim = wait_for(lambda: first(dock(), lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM), 30)
    if expect(claim, 'Dépendances: the dock lists no claim'):
        claim.queryText().setCaretOffset(0)
        check_reader_place('the reader on a claim', dock, lambda a: True, 'the dock\'s note', pyatspi.ROLE_LIST_ITEM)
    press(box, 'Return')
    expect(wait_for(lambda: announcement('Note de Velisse, 2 phrases. Établi dans le dossier : Opérateur ET : il joint'), 30),
           'Dépendances: choosing the box « ET » announced no « Note de Velisse, 2 phrases. … »')
    heard('Return on the box « ET »')
    check_note('the box « ET » chosen', 'Opérateur ET : il joint')
    check_reader_place('the dock redrawn for the box « ET »', dock, lambda a: True, 'the new note',
                       pyatspi.ROLE_LIST_ITEM)

sources = [a for a in descendants(dock()) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and has_state(a, pyatspi.STATE_SHOWING)]
if expect(sources, 'the dock shows no button'):
    tab_goes_round(f'the dock\'s last button « {sources[-1].name} »', sources[-1])

# The export by keyboard: the focus on the button, Return; the focus stays there, told the notice.
enter('Transmission')
check_lists('Transmission')
check_items_in_lists(lambda: space('Transmission'), 'Transmission')
export = wait_for(lambda: first(space('Transmission'), lambda a: is_button(a, 'Exporter le pack Markdown')), 30)
if expect(export, 'Transmission: no button « Exporter le pack Markdown »'):
    export.queryComponent().grabFocus()
    wait_for(lambda: focused[0] is not None and focused[0].name == export.name, 10)
    announced.clear()
    xdotool('key', '--clearmodifiers', 'Return')
    expect(wait_for(lambda: described(lambda a: is_button(a, 'Exporter le pack Markdown'), ['Pack écrit : ']), 30),
           'after the export by keyboard the focus is not on the export button described by « Pack écrit : … »')
    heard('the pack exported by keyboard', keep=True)
    # The button is drawn again and takes the focus again, told the notice: it is not announced too.
    enter('Transmission')
    expect(wait_for(lambda: announcement('Transmission'), 30), 'entering « Transmission » announced nothing')
    again = [t for t in announced if 'Pack écrit : ' in t]
    expect(not again, f'the export: its notice also announced: {again}')

# The exercise started: the note field takes the focus, told it once. A signal sent with the
# pointer, with a note typed first: the note field takes the focus, told the signal that left and
# its note, once.
def workshop_note():
    return wait_for(lambda: first(space('Exercices'), lambda a: a.getRole() == pyatspi.ROLE_ENTRY
                                  and has_state(a, pyatspi.STATE_EDITABLE)), 60)


def workshop_button(pred):
    return wait_for(lambda: first(space('Exercices'), lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and pred(a.name)), 60)


enter('Exercices')
current_space_told('Exercices')
start = wait_for(lambda: first(space('Exercices'), lambda a: is_button(a, 'Commencer l’exercice de reprise')), 30)
if expect(start, 'Exercices: no button « Commencer l’exercice de reprise »'):
    announced.clear()
    reader_lists_exercises()
    start.queryAction().doAction(0)
    workshop_note()
    reader_keeps_up('the exercise started', WORKSHOP_HEADINGS)
    check_contract_read()
    told_once('the exercise started', 'Exercice commencé.')
    note = workshop_note()
    signal = workshop_button(lambda name: name.startswith('Je ne trouve pas cette information'))
    if expect(note and signal, 'the workshop shows no note field or no signal button'):
        note.queryComponent().grabFocus()
        wait_for(lambda: focused[0] is not None and focused[0].getRole() == pyatspi.ROLE_ENTRY, 10)
        xdotool('type', '--delay', '40', 'le jeton manque')
        wait_for(lambda: own_text(note) == 'le jeton manque', 10)
        x, y = centre(signal)
        announced.clear()
        reader_lists_exercises()
        xdotool('mousemove', str(x), str(y), 'click', '1')
        expect(wait_for(lambda: described(lambda a: a.getRole() == pyatspi.ROLE_ENTRY,
                                          ['Je ne trouve pas cette information', 'le jeton manque']), 30),
               'after a signal sent with the pointer the note field does not have the focus, described by the signal and its note')
        reader_keeps_up('a signal sent with the pointer', WORKSHOP_HEADINGS)
        heard('a signal sent with the pointer', keep=True)
        again = announced_since('Je ne trouve pas cette information')
        expect(not again, f'a signal sent with the pointer: its label announced as well: {again}')
    check_items_in_lists(lambda: space('Exercices'), 'Exercices, with the exercise running')

    # A signal sent with its key from a signal button reached by Tab, with a note typed first: as
    # after the pointer, the note field takes the focus, told the signal and its note, once.
    note = workshop_note()
    if expect(note, 'the workshop shows no note field'):
        note.queryComponent().grabFocus()
        wait_for(lambda: focused[0] is not None and focused[0].getRole() == pyatspi.ROLE_ENTRY, 10)
        xdotool('type', '--delay', '40', 'le registre')
        wait_for(lambda: own_text(note) == 'le registre', 10)
        press(note, 'Tab')
        wait_for(lambda: focused[0] is not None and focused[0].name == 'Je ne trouve pas cette information', 20)
        announced.clear()
        xdotool('key', '--clearmodifiers', 'i')
        expect(wait_for(lambda: described(lambda a: a.getRole() == pyatspi.ROLE_ENTRY,
                                          ['Je ne trouve pas cette information', 'le registre']), 30),
               'after a signal sent with its key the note field does not have the focus, described by the signal and its note')
        heard('a signal sent with its key', keep=True)
        again = announced_since('Je ne trouve pas cette information')
        expect(not again, f'a signal sent with its key: its label announced as well: {again}')

    # Each closing dialog says its title and its note as it opens.
    complete = workshop_button(lambda name: name == 'Constater le résultat')
    if expect(complete, 'the workshop shows no « Constater le résultat »'):
        dialog_told(complete, ('Constater le résultat',
                               'Le constat appartient au vérificateur humain. L’IA n’est pas juge de succès.'))
        xdotool('key', '--clearmodifiers', 'Escape')
        wait_for(lambda: focused[0] is not None and focused[0].getRole() == pyatspi.ROLE_ENTRY, 20)
    interrupt = workshop_button(lambda name: name == 'Interrompre')
    dialog = interrupt and dialog_told(interrupt, ('Interrompre l’exercice',
                                                   'Un exercice interrompu n’est pas un succès. Les résultats partiels restent.'))
    if expect(dialog, 'the interruption dialog never opened'):
        xdotool('type', '--delay', '40', 'la clé manque')
        ring_told_round(dialog, 'Interrompre', 'Motif', 'la clé manque')
        reader_lists_exercises()
        first(dialog, lambda a: is_button(a, 'Interrompre')).queryAction().doAction(0)
        reader_keeps_up('the exercise interrupted', ['Fiche de contrat', 'Objectif', 'Exceptions constatées', 'Historique'])
        focus_followed('the exercise interrupted')

    # The history's buttons say which exercise each acts on: the interrupted one, and the demo's
    # finished one of another mission.
    resume = workshop_button(lambda name: name == 'Reprendre')
    if expect(resume, 'the history shows no « Reprendre » after the interruption'):
        history = [(b.name, b.description) for b in descendants(space('Exercices'))
                   if b.getRole() == pyatspi.ROLE_PUSH_BUTTON and b.name in ('Reprendre', 'Nouvelle tentative')]
        print('the history\'s buttons: ' + ' | '.join(f'« {n} », « {d} »' for n, d in history), flush=True)
        retries = [d for n, d in history if n == 'Nouvelle tentative']
        expect(len(retries) >= 2 and len(set(retries)) == len(retries),
               f'the history\'s « Nouvelle tentative » buttons told alike: {history}')
        # The badges are drawn in capitals, which the engine's text keeps.
        expect(any(n == 'Reprendre' and 'Publier une version de corvel-cli' in d and 'interrompu' in d.casefold()
                   for n, d in history)
               and any('Restaurer la documentation' in d for d in retries),
               f'the history\'s buttons do not name their exercise: {history}')
        # Resumed by keyboard: the note field takes the focus, told it once.
        reader_lists_exercises()
        press(resume, 'Return')
        workshop_note()
        reader_keeps_up('the exercise resumed', WORKSHOP_HEADINGS)
        told_once('« Reprendre » pressed', 'Exercice repris. Ce n’est pas un succès — les constats précédents restent.')
        reader_keeps_up_after_retry_opening_and_finding()
expect(not unstated, 'notifications that did not say they were showing and visible: ' + ' | '.join(unstated))
space_told_as_kept(['Actifs', 'Vue d’ensemble', 'Exercices', 'Dépendances'])

sys.exit(1 if failures else 0)
