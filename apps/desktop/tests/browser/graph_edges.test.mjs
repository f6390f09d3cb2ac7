// The edges of the dependency graph, for every demo mission at every level on the real dispatcher
// and for a scripted graph with every kind of edge: no edge crosses a box, every edge leaves its
// source by the right side and enters its target by the left, an edge one column deeper is the one
// curve between the two columns, and the drawing holds every edge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './harness.mjs';
import { goSpace, openDossier } from './layout-checks.mjs';

// Boxes and points sampled every pixel along each edge, in the drawing's units.
function drawing(page) {
  return page.$eval('#graph-root svg', (svg) => {
    const boxes = new Map([...svg.querySelectorAll('g.node')].map((g) => {
      const r = g.querySelector('rect.node-shape');
      const [x, y, width, height] = ['x', 'y', 'width', 'height'].map((a) => Number(r.getAttribute(a)));
      return [g.getAttribute('data-node-id'), { x, y, width, height }];
    }));
    const edges = [...svg.querySelectorAll('path.edge')].map((path) => {
      const length = path.getTotalLength();
      const points = [];
      for (let at = 0; at < length; at += 1) points.push(path.getPointAtLength(at));
      points.push(path.getPointAtLength(length));
      return { d: path.getAttribute('d'), points: points.map((p) => ({ x: p.x, y: p.y })) };
    });
    return { boxes: Object.fromEntries(boxes), edges, width: Number(svg.getAttribute('width')), height: Number(svg.getAttribute('height')) };
  });
}

const strictlyInside = (p, b) => p.x > b.x + 0.5 && p.x < b.x + b.width - 0.5 && p.y > b.y + 0.5 && p.y < b.y + b.height - 0.5;
const near = (p, x, y) => Math.abs(p.x - x) < 0.01 && Math.abs(p.y - y) < 0.01;

function checkEdges(graph, level, { boxes, edges, width, height }, where) {
  const depth = Object.fromEntries(graph.nodes.map((n) => [n.id, n.depth]));
  const shown = graph.edges.filter((e) => depth[e.from] <= level && depth[e.to] <= level);
  assert.equal(edges.length, shown.length, `${where}: edges drawn`);
  let routed = 0;
  for (const [i, edge] of shown.entries()) {
    const { d, points } = edges[i];
    const from = boxes[edge.from];
    const to = boxes[edge.to];
    const what = `${where}, edge ${edge.from} → ${edge.to} (${d})`;
    const x1 = from.x + from.width;
    const y1 = from.y + from.height / 2;
    const x2 = to.x;
    const y2 = to.y + to.height / 2;
    assert.ok(near(points[0], x1, y1), `${what}: does not leave by the source's right side`);
    assert.ok(near(points.at(-1), x2, y2), `${what}: does not enter by the target's left side`);
    if (depth[edge.to] === depth[edge.from] + 1) {
      const m = (x1 + x2) / 2;
      assert.equal(d, `M${x1} ${y1} C ${m} ${y1}, ${m} ${y2}, ${x2} ${y2}`, `${what}: not the curve between the columns`);
    } else {
      routed += 1;
    }
    for (const p of points) {
      assert.ok(p.x >= 0 && p.x <= width && p.y >= 0 && p.y <= height, `${what}: leaves the drawing at ${p.x}, ${p.y}`);
      for (const [id, box] of Object.entries(boxes)) {
        assert.ok(!strictlyInside(p, box), `${what}: crosses the box ${id} at ${p.x.toFixed(1)}, ${p.y.toFixed(1)}`);
      }
    }
  }
  return routed;
}

test('edges run around the boxes for every demo mission at every level', async (t) => {
  const s = await openPage(t, { mode: 'native' });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'deps');
  const missions = await page.$$eval('#sel-capability option', (options) => options.map((o) => o.value));
  assert.ok(missions.length >= 6);
  let routed = 0;
  for (const id of missions) {
    await page.selectOption('#sel-capability', id);
    await page.waitForSelector(`#graph-root g.node[data-node-id="${id}"] rect.is-selected`);
    const graph = (await s.dispatcher.request('graph_for_capability', { id })).ok;
    for (let level = 2; ; level += 1) {
      assert.equal(await page.$eval('#graph-reveal span', (el) => el.textContent.split(' / ')[0]), `Niveau ${level}`);
      routed += checkEdges(graph, level, await drawing(page), `${graph.nodes[0].name}, level ${level}`);
      if (await page.$eval('#btn-reveal', (b) => b.disabled)) break;
      await page.click('#btn-reveal');
    }
  }
  // The demo has edges back a level and within one column: they were all checked.
  assert.ok(routed >= 10, `only ${routed} edges other than one column deeper`);
});

const node = (id, kind, depth, proof = null) => ({ id, entity_id: id, kind, name: id, depth, op: null, proof_status: proof, required: true });

// Depths are shortest distances from the mission, so every edge that is not one column deeper goes
// back: within a column both ways, one and two columns back, and back to the mission's column from
// a lower row. The mission's name takes two lines, so its box is taller than a row's room.
const EVERY_KIND_OF_EDGE = {
  capability_id: 'mission',
  nodes: [
    { ...node('mission', 'capability', 0, 'tested'), name: 'Publier une version de corvel-cli' },
    node('plan', 'document', 1), node('guide', 'know_how', 1, 'observed'),
    node('relay', 'role', 2), node('forge', 'technical_dependency', 2, 'declared'), node('account', 'digital_asset', 2),
    node('vault', 'document', 3), node('machine', 'technical_dependency', 3, 'declared'),
  ],
  edges: [
    ['mission', 'plan'], ['mission', 'guide'], ['plan', 'relay'], ['guide', 'forge'], ['guide', 'account'],
    ['relay', 'account'], ['account', 'relay'], ['forge', 'plan'],
    ['relay', 'vault'], ['relay', 'machine'], ['machine', 'guide'], ['machine', 'mission'],
  ].map(([from, to]) => ({ from, to, rel: 'depends_on' })),
};

test('a scripted graph: every kind of edge runs around the boxes', async (t) => {
  const s = await openPage(t, {
    mode: 'fake',
    fake: async (cmd) => {
      if (cmd === 'graph_for_capability') return EVERY_KIND_OF_EDGE;
      if (cmd === 'eval_capability') return { outcome: 'maintained', explaining_path: [] };
      if (cmd === 'demo_open') return { organization: { name: 'Atelier Corvel' } };
      throw new Error('non scripté');
    },
  });
  const { page } = s;
  await openDossier(page);
  await goSpace(page, 'deps');
  await page.waitForSelector('#graph-root g.node[data-node-id="account"]');
  assert.equal(checkEdges(EVERY_KIND_OF_EDGE, 2, await drawing(page), 'level 2'), 3);
  await page.click('#btn-reveal');
  await page.waitForSelector('#graph-root g.node[data-node-id="machine"]');
  const deepest = await drawing(page);
  assert.equal(deepest.boxes.mission.height, 80);
  assert.equal(checkEdges(EVERY_KIND_OF_EDGE, 3, deepest, 'level 3'), 5);
});
