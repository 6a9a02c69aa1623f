// The teacher's class rosters: make a class, add children with a picture each (a picture is
// offered only while no child of the class has it), show the class code with the QR code of the
// game's address for it, and make a new code. Every text from the server goes in as text.
'use strict';

const roster = { classes: [], pictures: [], gameUrl: '', chosen: null };

function rosterEl(id) { return document.getElementById(id); }

function rosterStatus(text, error) {
  const s = rosterEl('roster-status');
  s.className = error ? 'status error' : 'status';
  s.textContent = text;
}

function stageName(letter) {
  const stage = letter.slice(letter.lastIndexOf('_') + 1);
  return { I: 'infant school', P: 'primary school' }[stage] || '';
}

function classTitle(c) {
  const letter = c.classLetter.slice(0, c.classLetter.lastIndexOf('_'));
  const stage = stageName(c.classLetter);
  return `${c.school}: ${c.classNumber} ${letter}${stage ? ` (${stage})` : ''}`;
}

// The game's address that joins a device to the class.
function joinAddress(code) {
  const base = roster.gameUrl || `${window.location.origin}/`;
  return `${base}${base.includes('?') ? '&' : '?'}class=${encodeURIComponent(code)}`;
}

function pictureImage(name) {
  const img = document.createElement('img');
  img.src = `/dashboard/pictures/${encodeURIComponent(name)}.svg`;
  img.alt = name;
  return img;
}

function renderRoster() {
  const select = rosterEl('roster-class');
  select.replaceChildren();
  for (const c of roster.classes) {
    const o = document.createElement('option');
    o.value = String(c.id);
    o.textContent = classTitle(c);
    select.appendChild(o);
  }
  rosterEl('roster-class-pick').hidden = roster.classes.length === 0;
  const c = roster.classes.find((x) => x.id === roster.chosen) || roster.classes[roster.classes.length - 1];
  rosterEl('roster-detail').hidden = !c;
  if (!c) return;
  roster.chosen = c.id;
  select.value = String(c.id);

  rosterEl('class-code').textContent = c.code;
  const address = joinAddress(c.code);
  const link = rosterEl('class-link');
  link.href = address;
  link.textContent = address;
  rosterEl('class-qr').src = `/dashboard/api/qr.svg?text=${encodeURIComponent(address)}`;

  const taken = new Set(c.children.map((k) => k.picture));
  const choice = rosterEl('picture-choice');
  const keep = choice.querySelector('input:checked');
  const keepValue = keep && !taken.has(keep.value) ? keep.value : null;
  choice.replaceChildren();
  for (const name of roster.pictures.filter((p) => !taken.has(p))) {
    const label = document.createElement('label');
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = 'picture';
    input.value = name;
    input.required = true;
    input.checked = name === keepValue;
    label.append(input, pictureImage(name));
    label.title = name;
    choice.appendChild(label);
  }
  const full = taken.size >= roster.pictures.length;
  rosterEl('child-add').disabled = full;
  if (full) rosterStatus('This class is full: every picture has its child.');

  const body = rosterEl('roster-children').tBodies[0];
  body.replaceChildren();
  for (const k of c.children) {
    const tr = document.createElement('tr');
    tr.dataset.picture = k.picture;
    const cells = [null, k.nickname, String(k.age), k.gender === 1 ? 'girl' : 'boy', String(k.player),
      String(k.points), String(k.purchases)];
    cells.forEach((text, i) => {
      const td = document.createElement('td');
      if (i === 0) td.appendChild(pictureImage(k.picture));
      else td.textContent = text;
      tr.appendChild(td);
    });
    body.appendChild(tr);
  }
}

async function rosterCall(path, fields) {
  const init = { credentials: 'same-origin' };
  if (fields) {
    init.method = 'POST';
    init.headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
    init.body = new URLSearchParams(fields).toString();
  }
  const r = await fetch(path, init);
  if (r.status === 401) {
    window.location.assign('/dashboard/login');
    return false;
  }
  const d = await r.json();
  if (!r.ok) throw new Error(d.error || `answer ${r.status}`);
  roster.classes = d.classes;
  roster.pictures = d.pictures;
  roster.gameUrl = d.gameUrl;
  renderRoster();
  return true;
}

async function rosterAct(path, fields, done) {
  try {
    if (await rosterCall(path, fields)) rosterStatus(done);
  } catch (e) {
    rosterStatus(`Not done: ${e.message}`, true);
  }
}

document.addEventListener('DOMContentLoaded', () => {
  rosterEl('new-class').addEventListener('submit', async (e) => {
    e.preventDefault();
    roster.chosen = null;  // the new class is shown
    await rosterAct('/dashboard/api/classes', {
      school: rosterEl('nc-school').value,
      classNumber: rosterEl('nc-number').value,
      classLetter: rosterEl('nc-letter').value,
      stage: rosterEl('nc-stage').value,
    }, 'The class is made. Add its children below.');
  });
  rosterEl('roster-class').addEventListener('change', (e) => {
    roster.chosen = Number(e.target.value);
    renderRoster();
  });
  rosterEl('new-child').addEventListener('submit', async (e) => {
    e.preventDefault();
    const picture = rosterEl('picture-choice').querySelector('input:checked');
    const nickname = rosterEl('child-nickname').value;
    await rosterAct(`/dashboard/api/classes/${roster.chosen}/children`, {
      nickname,
      age: rosterEl('child-age').value,
      gender: rosterEl('child-girl').checked ? '1' : '0',
      picture: picture ? picture.value : '',
    }, `${nickname} is in the class.`);
    rosterEl('child-nickname').value = '';
    rosterEl('child-nickname').focus();
  });
  rosterEl('new-code').addEventListener('click', async () => {
    if (!window.confirm('Make a new code? The old code stops working on every device.')) return;
    await rosterAct(`/dashboard/api/classes/${roster.chosen}/code`, {}, 'The class has a new code.');
  });
  rosterAct('/dashboard/api/classes', null, '').then(() => { document.body.dataset.roster = 'yes'; });
});
