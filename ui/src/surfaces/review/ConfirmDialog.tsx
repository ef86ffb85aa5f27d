// A yes/no question before a change to the user's files or repository.
import { Button, Group, Modal, Text } from '@mantine/core';
import '../../styles/mantineDialogs.css';
import { useSurfaceText } from '../text';
import { reviewTexts } from './review.i18n';

export interface ConfirmQuestion {
  title: string;
  message?: string;
  /** Shown in a block under the message (a commit message). */
  detail?: string;
  run(): void;
}

export function ConfirmDialog({ question, onClose }: { question: ConfirmQuestion | null; onClose(): void }) {
  const t = useSurfaceText(reviewTexts);
  return (
    <Modal opened={question !== null} onClose={onClose} title={question?.title} centered size="sm" data-testid="review-confirm">
      {question?.message && (
        <Text size="sm" mb="sm">
          {question.message}
        </Text>
      )}
      {question?.detail && <pre className="tavro-review-confirm-detail">{question.detail}</pre>}
      <Group justify="flex-end" gap="xs">
        <Button variant="default" size="xs" onClick={onClose}>
          {t('cancel')}
        </Button>
        <Button
          size="xs"
          data-autofocus
          onClick={() => {
            const run = question?.run;
            onClose();
            run?.();
          }}
        >
          {t('continue')}
        </Button>
      </Group>
    </Modal>
  );
}
