// Handler groups "knowledge" (knowledge bases and their wiki) and "cards"
// (document cards and flashcards).
import type { MockContext } from './context';
import type { HandlerGroup } from './handlers';
import { projectPathOf } from './projects';
import { requireSession } from './sessionStore';
import { MockFailure, asRecord, inputOf, optString, optStringArray } from './util';
import type { MockCommand } from './util';

interface Base {
  baseId: string;
  name: string;
  folderPath: string;
  documentCount: number;
  indexedAt: string;
}

interface Card {
  cardId: string;
  deckId: string;
  front: string;
  back: string;
  createdAt: string;
  sourcePath?: string;
}

interface KnowledgeState {
  bases: Map<string, Base>;
  decks: Map<string, { deckId: string; name: string; folderPath?: string }>;
  cards: Map<string, Card>;
  generations: Map<string, { folderPath: string; status: 'completed'; deckId: string; cardCount: number; finishedAt: string }>;
}

function knowledgeState(ctx: MockContext): KnowledgeState {
  return ctx.group<KnowledgeState>('knowledge', () => {
    const deck = { deckId: 'deck-basics', name: 'Basics' };
    const at = ctx.nowIso();
    const cards: Card[] = [
      { cardId: 'card-1', deckId: deck.deckId, front: 'What does FNV-1a hash?', back: 'Bytes, one at a time: xor then multiply.', createdAt: at },
      { cardId: 'card-2', deckId: deck.deckId, front: 'What is a queued turn?', back: 'A prompt waiting for the running turn to end.', createdAt: at },
    ];
    return { bases: new Map(), decks: new Map([[deck.deckId, deck]]), cards: new Map(cards.map((card) => [card.cardId, card])), generations: new Map() };
  });
}

function baseOf(ctx: MockContext, command: MockCommand): Base {
  const baseId = optString(command, 'baseId');
  const base = baseId ? knowledgeState(ctx).bases.get(baseId) : undefined;
  if (!base) throw new MockFailure(`unknown knowledge base ${baseId ?? ''}`.trimEnd());
  return base;
}

function changed(ctx: MockContext): void {
  ctx.emit({ type: 'knowledge/bases-changed', bases: [...knowledgeState(ctx).bases.values()] });
}

const CONCEPTS = [
  { slug: 'transcript-paging', title: 'Transcript paging', summary: 'Pages are cut from the end under message and byte limits.' },
  { slug: 'queued-turns', title: 'Queued turns', summary: 'Prompts wait for the foreground run and start in order.' },
];

export const knowledgeGroup: HandlerGroup = {
  name: 'knowledge',
  commands: {
    'knowledge/bases/list': (_command, ctx) => ({ bases: [...knowledgeState(ctx).bases.values()] }),
    'knowledge/bases/add': (command, ctx) => {
      const folderPath = projectPathOf(optString(command, 'folderPath'));
      const state = knowledgeState(ctx);
      if ([...state.bases.values()].some((base) => base.folderPath === folderPath)) throw new MockFailure(`${folderPath} is already a knowledge base`);
      const base: Base = { baseId: ctx.newId(), name: optString(command, 'name') ?? folderPath.split('/').pop() ?? folderPath, folderPath, documentCount: 3, indexedAt: ctx.nowIso() };
      state.bases.set(base.baseId, base);
      changed(ctx);
      return { base };
    },
    'knowledge/bases/rename': (command, ctx) => {
      const base = baseOf(ctx, command);
      const name = optString(command, 'name');
      if (!name) throw new MockFailure('name is required');
      base.name = name;
      changed(ctx);
      return { base };
    },
    'knowledge/bases/remove': (command, ctx) => {
      const base = baseOf(ctx, command);
      knowledgeState(ctx).bases.delete(base.baseId);
      for (const session of ctx.state.sessions.values()) session.knowledgeBaseIds = session.knowledgeBaseIds.filter((id) => id !== base.baseId);
      changed(ctx);
      return { removed: base.baseId, indexDeleted: command.deleteIndex === true };
    },
    'knowledge/search': (command, ctx) => {
      const query = optString(command, 'query');
      if (!query) throw new MockFailure('query is required');
      const wanted = optStringArray(command, 'baseIds');
      const bases = [...knowledgeState(ctx).bases.values()].filter((base) => wanted.length === 0 || wanted.includes(base.baseId));
      return {
        query,
        results: bases.map((base, index) => ({
          baseId: base.baseId,
          citation: { path: `${base.folderPath}/notes.md`, line: 3 + index },
          snippet: `…${query} appears in the notes of ${base.name}…`,
          score: Number((0.9 - index * 0.1).toFixed(2)),
        })),
      };
    },
    'knowledge/open-source': (command) => {
      const path = optString(asRecord(command.citation), 'path');
      if (!path) throw new MockFailure('citation path is required');
      return { path, opened: false, reason: 'The mock host cannot open files.' };
    },
    'knowledge/wiki/overview': () => ({ concepts: CONCEPTS }),
    'knowledge/wiki/concept': (command) => {
      const concept = CONCEPTS.find((entry) => entry.slug === optString(command, 'slug'));
      if (!concept) throw new MockFailure(`unknown concept ${optString(command, 'slug') ?? ''}`.trimEnd());
      return { concept: { ...concept, body: `# ${concept.title}\n\n${concept.summary}\n` } };
    },
    'knowledge/wiki/distill': (command, ctx) => ({ baseId: baseOf(ctx, command).baseId, started: true }),
    'knowledge/test-connection': () => ({ ok: true, latencyMs: 40 }),
    'knowledge/embedding-models/discover': () => ({ models: [{ modelId: 'mock-embed', dimensions: 384 }] }),
    'session/set-knowledge-bases': (command, ctx) => {
      const session = requireSession(ctx, optString(command, 'sessionId'));
      const baseIds = optStringArray(command, 'baseIds');
      const unknown = baseIds.filter((id) => !knowledgeState(ctx).bases.has(id));
      if (unknown.length > 0) throw new MockFailure(`unknown knowledge base ${unknown.join(', ')}`);
      session.knowledgeBaseIds = baseIds;
      return { sessionId: session.id, baseIds };
    },
  },
};

function deckCounts(state: KnowledgeState): Record<string, unknown>[] {
  return [...state.decks.values()].map((deck) => ({ ...deck, cardCount: [...state.cards.values()].filter((card) => card.deckId === deck.deckId).length }));
}

export const cardsGroup: HandlerGroup = {
  name: 'cards',
  commands: {
    'doccards/generate': (command, ctx) => {
      const folderPath = projectPathOf(optString(command, 'folderPath'));
      const state = knowledgeState(ctx);
      const topic = optString(command, 'topic') ?? folderPath.split('/').pop() ?? 'Documents';
      const deckId = `deck-${ctx.newId()}`;
      state.decks.set(deckId, { deckId, name: topic, folderPath });
      const files = optStringArray(command, 'includeFiles');
      const sources = files.length > 0 ? files : ['README.md', 'notes.md', 'design.md'];
      sources.forEach((file, index) => {
        const cardId = ctx.newId();
        state.cards.set(cardId, { cardId, deckId, front: `What is in ${file}?`, back: `Card ${index + 1} about ${topic}.`, createdAt: ctx.nowIso(), sourcePath: `${folderPath}/${file}` });
      });
      const generation = { folderPath, status: 'completed' as const, deckId, cardCount: sources.length, finishedAt: ctx.nowIso() };
      state.generations.set(folderPath, generation);
      return generation;
    },
    'doccards/generation-status': (command, ctx) => {
      const folderPath = projectPathOf(optString(command, 'folderPath'));
      return knowledgeState(ctx).generations.get(folderPath) ?? { folderPath, status: 'idle' };
    },
    'flashcards/decks': (_command, ctx) => ({ decks: deckCounts(knowledgeState(ctx)) }),
    'flashcards/list': (command, ctx) => {
      const deckId = optString(command, 'deckId') ?? optString(inputOf(command), 'deckId');
      return { cards: [...knowledgeState(ctx).cards.values()].filter((card) => !deckId || card.deckId === deckId) };
    },
    'flashcards/create': (command, ctx) => {
      const source = Object.keys(inputOf(command)).length > 0 ? inputOf(command) : asRecord(command.card ?? command);
      const front = optString(source, 'front');
      const back = optString(source, 'back');
      if (!front || !back) throw new MockFailure('a card needs a front and a back');
      const state = knowledgeState(ctx);
      const deckId = optString(source, 'deckId') ?? 'deck-basics';
      if (!state.decks.has(deckId)) throw new MockFailure(`unknown deck ${deckId}`);
      const card: Card = { cardId: ctx.newId(), deckId, front, back, createdAt: ctx.nowIso() };
      state.cards.set(card.cardId, card);
      return { card };
    },
    'flashcards/delete': (command, ctx) => {
      const cardId = optString(command, 'cardId') ?? optString(inputOf(command), 'cardId');
      if (!cardId || !knowledgeState(ctx).cards.delete(cardId)) throw new MockFailure(`unknown card ${cardId ?? ''}`.trimEnd());
      return { deleted: cardId };
    },
    'flashcards/study/catalog': (_command, ctx) => ({
      decks: deckCounts(knowledgeState(ctx)).map((deck) => ({ ...deck, dueCount: deck.cardCount, newCount: 0 })),
    }),
  },
};
